import { Child, ExitStatus, describeExit } from "./child";

export type Modifier = "shift" | "control" | "alt" | "meta";
export type MouseButton = "left" | "right" | "middle";

/**
 * Named keys: the physical keys of an ANSI keyboard. One character ("a", "1",
 * "/") names the key that types it on a US layout, and only acts together with
 * "control" or "meta"; "char" and "text" type characters.
 */
export type KeyName =
  | "Enter" | "Tab" | "Space" | "Backspace" | "Escape" | "Delete"
  | "Home" | "End" | "PageUp" | "PageDown" | "Left" | "Right" | "Down" | "Up"
  | "F1" | "F2" | "F3" | "F4" | "F5" | "F6" | "F7" | "F8" | "F9" | "F10" | "F11" | "F12"
  | (string & {});

/**
 * One command of tuvane-input. Points are fractions (0..1) of the main
 * display; wheel deltas are pixels, positive dy scrolling up.
 */
export type Command =
  | { t: "mouseMove"; x: number; y: number; mods?: readonly Modifier[] }
  | {
      t: "mouseDown" | "mouseUp";
      x: number;
      y: number;
      button?: MouseButton;
      clicks?: 1 | 2 | 3;
      mods?: readonly Modifier[];
    }
  | { t: "wheel"; dx?: number; dy?: number }
  | { t: "keyDown" | "keyUp"; key: KeyName; mods?: readonly Modifier[] }
  | { t: "char"; key: string }
  | { t: "text"; text: string };

const MODIFIERS: ReadonlySet<string> = new Set(["shift", "control", "alt", "meta"]);
const BUTTONS: ReadonlySet<string> = new Set(["left", "right", "middle"]);

function finite(name: string, value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) {
    throw new TypeError(`${name} must be a finite number, not ${String(value)}`);
  }
  return value;
}

function text(name: string, value: unknown): string {
  if (typeof value !== "string") {
    throw new TypeError(`${name} must be a string`);
  }
  return value;
}

/**
 * The program quietly treats a value of the wrong type as absent (a string "x"
 * becomes 0, an unknown modifier nothing), so mistakes are caught here, where
 * the host can still hear about them.
 */
function modifiers(value: unknown): Modifier[] | undefined {
  if (value === undefined) {
    return undefined;
  }
  if (!Array.isArray(value) || !value.every((m) => typeof m === "string" && MODIFIERS.has(m))) {
    throw new TypeError(`mods must be a list of "shift", "control", "alt", "meta"`);
  }
  return value.length ? [...new Set(value as Modifier[])] : undefined;
}

function pointer(command: Extract<Command, { x: number }>): Record<string, unknown> {
  const members: Record<string, unknown> = {
    t: command.t,
    x: finite("x", command.x),
    y: finite("y", command.y),
  };
  if (command.t !== "mouseMove") {
    if (command.button !== undefined) {
      if (!BUTTONS.has(command.button)) {
        throw new TypeError(`button must be "left", "right" or "middle"`);
      }
      members.button = command.button;
    }
    if (command.clicks !== undefined) {
      if (!Number.isInteger(command.clicks) || command.clicks < 1 || command.clicks > 3) {
        throw new TypeError("clicks must be 1, 2 or 3");
      }
      members.clicks = command.clicks;
    }
  }
  members.mods = modifiers(command.mods);
  return members;
}

function members(command: Command): Record<string, unknown> {
  switch (command.t) {
    case "mouseMove":
    case "mouseDown":
    case "mouseUp":
      return pointer(command);
    case "wheel":
      return {
        t: "wheel",
        dx: command.dx === undefined ? undefined : finite("dx", command.dx),
        dy: command.dy === undefined ? undefined : finite("dy", command.dy),
      };
    case "keyDown":
    case "keyUp":
      return { t: command.t, key: text("key", command.key), mods: modifiers(command.mods) };
    case "char":
      return { t: "char", key: text("key", command.key) };
    case "text":
      return { t: "text", text: text("text", command.text) };
    default:
      throw new TypeError(`unknown command ${JSON.stringify((command as { t?: unknown }).t)}`);
  }
}

/**
 * One command as its line: compact JSON, UTF-8, ended by a line feed; members
 * left out are absent, never null. JSON.stringify escapes line breaks inside
 * strings, so a text never breaks the framing, and writes an unpaired
 * surrogate as a \u escape, which the program reads as U+FFFD.
 */
export function encodeCommand(command: Command): string {
  return JSON.stringify(members(command)) + "\n";
}

export class InjectorError extends Error {
  /** "closed": close() was called; "exited": the program is gone; "spawn": it never started. */
  readonly code: "closed" | "exited" | "spawn";

  constructor(code: "closed" | "exited" | "spawn", message: string) {
    super(message);
    this.name = "InjectorError";
    this.code = code;
  }
}

export interface InjectorOptions {
  /** Path of tuvane-input; by default "tuvane-input" is looked up on PATH. */
  binary?: string;
  /** Environment of the program (default: this process's); it reads DISPLAY. */
  env?: NodeJS.ProcessEnv;
}

/**
 * A running tuvane-input. Every command returns a promise that resolves once
 * its line is in the pipe; when the pipe is full, the next line waits for the
 * pipe to drain instead of piling up in memory. Lines keep the order of the
 * calls, awaited or not.
 */
export class Injector {
  /** Settles when the program has exited and been waited for. */
  readonly exited: Promise<ExitStatus>;

  private readonly child: Child;
  private readonly binary: string;
  private queue: Promise<void> = Promise.resolve();
  private closing = false;
  private gone: InjectorError | undefined;

  constructor(options: InjectorOptions = {}) {
    this.binary = options.binary ?? "tuvane-input";
    this.child = new Child(this.binary, [], options.env, "ignore");
    this.exited = this.child.ended.then(
      (status) => {
        this.gone ??= new InjectorError("exited", `${this.binary} ${describeExit(status)}`);
        return status;
      },
      (error: Error) => {
        this.gone = new InjectorError("spawn", `${this.binary} could not be started: ${error.message}`);
        throw this.gone;
      },
    );
    this.exited.catch(() => {});
  }

  get pid(): number | undefined {
    return this.child.process.pid;
  }

  move(x: number, y: number, mods?: readonly Modifier[]): Promise<void> {
    return this.send({ t: "mouseMove", x, y, mods });
  }

  down(x: number, y: number, button?: MouseButton, clicks?: 1 | 2 | 3, mods?: readonly Modifier[]): Promise<void> {
    return this.send({ t: "mouseDown", x, y, button, clicks, mods });
  }

  up(x: number, y: number, button?: MouseButton, clicks?: 1 | 2 | 3, mods?: readonly Modifier[]): Promise<void> {
    return this.send({ t: "mouseUp", x, y, button, clicks, mods });
  }

  wheel(dx: number, dy: number): Promise<void> {
    return this.send({ t: "wheel", dx, dy });
  }

  keyDown(key: KeyName, mods?: readonly Modifier[]): Promise<void> {
    return this.send({ t: "keyDown", key, mods });
  }

  keyUp(key: KeyName, mods?: readonly Modifier[]): Promise<void> {
    return this.send({ t: "keyUp", key, mods });
  }

  /** keyDown then keyUp. */
  press(key: KeyName, mods?: readonly Modifier[]): Promise<void> {
    void this.keyDown(key, mods).catch(() => {});
    return this.keyUp(key, mods);
  }

  /** Types one character (not " "; use text(" ") or the "Space" key). */
  char(key: string): Promise<void> {
    return this.send({ t: "char", key });
  }

  /** Types text; the program types up to its first 5000 characters per command. */
  text(value: string): Promise<void> {
    return this.send({ t: "text", text: value });
  }

  /** Sends any command; a malformed one rejects with a TypeError and nothing is sent. */
  send(command: Command): Promise<void> {
    let line: string;
    try {
      line = encodeCommand(command);
    } catch (error) {
      return Promise.reject(error);
    }
    if (this.closing) {
      return Promise.reject(new InjectorError("closed", "the injector was closed"));
    }
    const written = this.queue.then(() => this.write(line));
    this.queue = written.catch(() => {});
    return written;
  }

  /**
   * Ends the program's input once every command sent so far is in the pipe,
   * and resolves with its exit status once it has handled them and exited.
   */
  close(): Promise<ExitStatus> {
    if (!this.closing) {
      this.closing = true;
      void this.queue.then(() => this.child.process.stdin?.end());
    }
    return this.exited;
  }

  /** Ends the program with a signal (default SIGTERM) without waiting for its input. */
  kill(signal: NodeJS.Signals = "SIGTERM"): void {
    this.child.kill(signal);
  }

  private write(line: string): Promise<void> {
    const stdin = this.child.process.stdin;
    if (this.gone || !stdin || stdin.destroyed) {
      return Promise.reject(this.gone ?? new InjectorError("exited", `${this.binary} has ended`));
    }
    if (stdin.write(line)) {
      return Promise.resolve();
    }
    return new Promise<void>((resolve, reject) => {
      const drained = () => {
        stdin.off("close", closed);
        resolve();
      };
      const closed = () => {
        stdin.off("drain", drained);
        reject(this.gone ?? new InjectorError("exited", `${this.binary} has ended`));
      };
      stdin.once("drain", drained);
      stdin.once("close", closed);
    });
  }
}

/** Starts tuvane-input; see Injector for its commands and close(). */
export function injector(options: InjectorOptions = {}): Injector {
  return new Injector(options);
}
