import { EventEmitter } from "node:events";
import { Child, ExitStatus, describeExit } from "./child";
import { LineSplitter } from "./lines";

/**
 * Why a dictation produced no text. The first four come from tuvane-speech's
 * own error line; the last two are this client's:
 * - "denied": speech recognition or microphone access was refused;
 * - "unavailable": no on-device recognizer for the locale or its language;
 * - "no-mic": no microphone (no audio server, or only speaker monitors);
 * - "failed": the recording could not start;
 * - "exited": the program ended without its final or error line, or ended
 *   abnormally (killed by a signal, an unexpected exit status);
 * - "spawn": the program could not be started (not on PATH, not executable).
 */
export type ListenErrorCode = "denied" | "unavailable" | "no-mic" | "failed" | "exited" | "spawn";

export class ListenError extends Error {
  /** One of ListenErrorCode; a newer program may send a code this client does not know yet. */
  readonly code: ListenErrorCode | (string & {});
  /** How the program ended; null when it never started. */
  readonly status: ExitStatus | null;
  /** The last few kilobytes of the program's standard error (normally empty). */
  readonly stderr: string;

  constructor(code: string, message: string, status: ExitStatus | null, stderr = "") {
    super(message);
    this.name = "ListenError";
    this.code = code;
    this.status = status;
    this.stderr = stderr;
  }
}

/** One line of tuvane-speech, read by member names. */
export type SpeechLine =
  | { kind: "ready"; locale: string }
  | { kind: "partial"; text: string }
  | { kind: "final"; text: string }
  | { kind: "error"; code: string; message: string };

/** Reads one output line; anything that is not one of the four kinds gives undefined. */
export function parseSpeechLine(line: string): SpeechLine | undefined {
  let value: unknown;
  try {
    value = JSON.parse(line);
  } catch {
    return undefined;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    return undefined;
  }
  const members = value as Record<string, unknown>;
  if (typeof members.error === "string" && typeof members.code === "string") {
    return { kind: "error", code: members.code, message: members.error };
  }
  if (members.ready === true && typeof members.locale === "string") {
    return { kind: "ready", locale: members.locale };
  }
  if (typeof members.text === "string" && typeof members.final === "boolean") {
    return { kind: members.final ? "final" : "partial", text: members.text };
  }
  return undefined;
}

export interface ListenOptions {
  /** Locale identifier such as "en-US"; without it the program uses the user's locale. */
  locale?: string;
  /** Path of tuvane-speech; by default "tuvane-speech" is looked up on PATH. */
  binary?: string;
  /** Environment of the program (default: this process's). */
  env?: NodeJS.ProcessEnv;
}

/**
 * One running dictation. Events:
 * - "ready" (locale): the microphone is live; the recognizer's locale, which can
 *   differ from the one asked for;
 * - "partial" (text): the whole transcript so far, replacing the one before;
 * - "final" (text): the last transcript, possibly "";
 * - "exit" (status): the program has ended and been waited for;
 * - "error" (ListenError): emitted only when someone listens for it, so an
 *   unhandled failure never throws from the emitter; `result` carries it too.
 */
export interface Dictation {
  on(event: "ready", listener: (locale: string) => void): this;
  on(event: "partial" | "final", listener: (text: string) => void): this;
  on(event: "exit", listener: (status: ExitStatus) => void): this;
  on(event: "error", listener: (error: ListenError) => void): this;
  on(event: string | symbol, listener: (...args: any[]) => void): this;
  once(event: "ready", listener: (locale: string) => void): this;
  once(event: "partial" | "final", listener: (text: string) => void): this;
  once(event: "exit", listener: (status: ExitStatus) => void): this;
  once(event: "error", listener: (error: ListenError) => void): this;
  once(event: string | symbol, listener: (...args: any[]) => void): this;
}

export class Dictation extends EventEmitter {
  /**
   * The final text, once the program has exited with status 0 after its final
   * line; otherwise a ListenError. Settles only after the program has exited
   * and been waited for. A rejection nobody handles is not reported as an
   * unhandled rejection: hosts that use only the events need not attach one.
   */
  readonly result: Promise<string>;
  /** The locale of the ready line, once it came. */
  locale: string | undefined;

  private readonly child: Child;
  private readonly binary: string;
  private finalText: string | undefined;
  private wireError: { code: string; message: string } | undefined;
  private stopping = false;

  constructor(options: ListenOptions = {}) {
    super();
    this.binary = options.binary ?? "tuvane-speech";
    const args = options.locale === undefined ? [] : [options.locale];
    this.child = new Child(this.binary, args, options.env, "pipe");
    const splitter = new LineSplitter();
    this.child.process.stdout?.on("data", (chunk: Buffer) => {
      for (const line of splitter.push(chunk)) {
        this.take(line);
      }
    });
    this.result = this.child.ended.then(
      (status) => this.settle(status),
      (error: Error) => this.fail(new ListenError("spawn", `${this.binary} could not be started: ${error.message}`, null)),
    );
    this.result.catch(() => {});
  }

  get pid(): number | undefined {
    return this.child.process.pid;
  }

  /**
   * Asks the program to stop listening (one line on its standard input, then
   * end of file) and returns `result`. The final line follows within about two
   * seconds. Before the ready line the request waits in the pipe, so a stop
   * that comes early still ends the run as soon as it has started. Calling it
   * again, or after the end, changes nothing.
   */
  stop(): Promise<string> {
    const stdin = this.child.process.stdin;
    if (!this.stopping && stdin && !stdin.destroyed && !stdin.writableEnded) {
      this.stopping = true;
      stdin.end("\n");
    }
    return this.result;
  }

  /** Ends the program with a signal (default SIGTERM); `result` then rejects with "exited". */
  kill(signal: NodeJS.Signals = "SIGTERM"): void {
    this.child.kill(signal);
  }

  private take(line: string): void {
    const event = parseSpeechLine(line);
    switch (event?.kind) {
      case "ready":
        this.locale = event.locale;
        this.emit("ready", event.locale);
        break;
      case "partial":
        this.emit("partial", event.text);
        break;
      case "final":
        if (this.finalText === undefined) {
          this.finalText = event.text;
          this.emit("final", event.text);
        }
        break;
      case "error":
        this.wireError ??= { code: event.code, message: event.message };
        break;
      default:
        break;
    }
  }

  private settle(status: ExitStatus): string {
    this.emit("exit", status);
    if (this.wireError) {
      const { code, message } = this.wireError;
      return this.fail(new ListenError(code, message, status, this.child.stderr));
    }
    if (this.finalText !== undefined && status.code === 0) {
      return this.finalText;
    }
    const what = this.finalText === undefined ? "without a final line" : "abnormally after its final line";
    return this.fail(
      new ListenError("exited", `${this.binary} ${describeExit(status)} ${what}`, status, this.child.stderr),
    );
  }

  private fail(error: ListenError): never {
    if (this.listenerCount("error") > 0) {
      this.emit("error", error);
    }
    throw error;
  }
}

/** Starts tuvane-speech; see Dictation for its events, `result` and `stop()`. */
export function listen(options: ListenOptions = {}): Dictation {
  return new Dictation(options);
}
