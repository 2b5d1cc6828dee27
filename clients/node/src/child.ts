import { ChildProcess, spawn } from "node:child_process";

/** How a program ended: its exit status, or the signal that ended it. */
export interface ExitStatus {
  code: number | null;
  signal: NodeJS.Signals | null;
}

/** Keeps this much of a child's standard error, for the messages of failures. */
const STDERR_KEPT = 4096;

/**
 * One child process with its standard input piped, standard error collected
 * (its last few kilobytes) and its end turned into a promise.
 *
 * `ended` settles only from the child's "close" event, which Node emits once the
 * process has been waited for (so it is never left a zombie) and its pipes have
 * been read to the end (so no line is still in flight). A program that could not
 * be started at all rejects `ended` with the spawn error instead.
 */
export class Child {
  readonly process: ChildProcess;
  readonly ended: Promise<ExitStatus>;
  private stderrText = "";

  constructor(binary: string, args: string[], env: NodeJS.ProcessEnv | undefined, stdout: "pipe" | "ignore") {
    this.process = spawn(binary, args, { stdio: ["pipe", stdout, "pipe"], env: env ?? process.env });
    // Writes to a child that has gone fail with EPIPE; the owner learns of the
    // end through `ended`, so the stream's error must not become an uncaught one.
    this.process.stdin?.on("error", () => {});
    this.process.stderr?.on("data", (chunk: Buffer) => {
      this.stderrText = (this.stderrText + chunk.toString("utf8")).slice(-STDERR_KEPT);
    });
    this.ended = new Promise<ExitStatus>((resolve, reject) => {
      let spawnError: Error | undefined;
      this.process.on("error", (error) => {
        if (this.process.pid === undefined) {
          spawnError = error;
          // Node emits "close" after a failed spawn too, but not on every
          // version for every errno: settle here as well.
          reject(error);
        }
      });
      this.process.on("close", (code: number | null, signal: NodeJS.Signals | null) => {
        if (spawnError) {
          reject(spawnError);
        } else {
          resolve({ code, signal });
        }
      });
    });
    this.ended.catch(() => {});
  }

  get stderr(): string {
    return this.stderrText;
  }

  get running(): boolean {
    return this.process.exitCode === null && this.process.signalCode === null && this.process.pid !== undefined;
  }

  /** Sends a signal unless the child has already ended. */
  kill(signal: NodeJS.Signals): void {
    if (this.running) {
      this.process.kill(signal);
    }
  }
}

export function describeExit(status: ExitStatus): string {
  return status.signal ? `was killed by ${status.signal}` : `exited with status ${status.code}`;
}
