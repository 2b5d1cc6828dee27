// Fixtures shared by the end-to-end tests: the built programs and the
// project's private servers (tests/support/*.sh), started per test.
import { execFile, spawn, ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import * as path from "node:path";
import { promisify } from "node:util";

export const run = promisify(execFile);

/** The repository root, from dist/test/ of the client. */
export const ROOT = path.resolve(__dirname, "..", "..", "..", "..");
const SUPPORT = path.join(ROOT, "tests", "support");
export const RECORDING = "/usr/share/pocketsphinx/test/data/goforward.raw";

/** A built program, named by TUVANE_SPEECH / TUVANE_INPUT as CTest does. */
export function program(variable: "TUVANE_SPEECH" | "TUVANE_INPUT"): string {
  const fallback =
    variable === "TUVANE_SPEECH" ? "build/speech/linux/tuvane-speech" : "build/input/x11/tuvane-input";
  const file = process.env[variable] || path.join(ROOT, fallback);
  if (!existsSync(file)) {
    throw new Error(`${file} does not exist: build it, or set ${variable}`);
  }
  return file;
}

export function scratch(t: { after(fn: () => void): void }, prefix: string): string {
  const dir = mkdtempSync(path.join(tmpdir(), `tuvane-node-${prefix}-`));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

/** A private server of the fixture layer; its environment on top of ours. */
export interface Server {
  env: NodeJS.ProcessEnv;
  stop(): Promise<void>;
}

export async function startServer(kind: "pulse" | "xvfb", dir: string, ...options: string[]): Promise<Server> {
  const script = path.join(SUPPORT, `${kind}.sh`);
  const folder = path.join(dir, kind);
  const { stdout } = await run(script, ["start", folder, ...options]);
  const env: NodeJS.ProcessEnv = { ...process.env };
  for (const line of stdout.split("\n")) {
    const match = /^export ([A-Z_]+)=(.*)$/.exec(line);
    if (match) {
      env[match[1]] = match[2];
    }
  }
  return {
    env,
    stop: async () => {
      await run(script, ["stop", folder]);
    },
  };
}

/** Starts a server for one test and stops it when the test ends. */
export async function serverFor(
  t: { after(fn: () => Promise<void>): void },
  kind: "pulse" | "xvfb",
  dir: string,
  ...options: string[]
): Promise<Server> {
  const server = await startServer(kind, dir, ...options);
  t.after(() => server.stop());
  return server;
}

/**
 * Plays Debian's "go forward ten meters" recording into the private server's
 * speaker, whose monitor is the virtual microphone; returns once it has
 * played in real time.
 */
export async function playRecording(env: NodeJS.ProcessEnv, dir: string): Promise<void> {
  const wav = path.join(dir, "goforward.wav");
  await run("sox", ["-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1", RECORDING,
    "-r", "48000", "-c", "2", wav]);
  await run("paplay", ["-d", "speaker", wav], { env });
}

/** A process of the test's own, ended (SIGTERM, then waited for) when the test ends. */
export function startChild(
  t: { after(fn: () => Promise<void>): void },
  command: string,
  args: string[],
  env: NodeJS.ProcessEnv,
): ChildProcess {
  const child = spawn(command, args, { env, stdio: "ignore" });
  const exited = new Promise<void>((resolve) => child.once("close", () => resolve()));
  t.after(async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
    }
    await exited;
  });
  return child;
}

export async function waitFor(what: string, predicate: () => boolean | Promise<boolean>, seconds: number): Promise<void> {
  const deadline = Date.now() + seconds * 1000;
  while (!(await predicate())) {
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${seconds} s waiting for ${what}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** True while the process exists, also as a zombie nobody has waited for. */
export function processExists(pid: number): boolean {
  return existsSync(`/proc/${pid}`);
}
