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
    variable === "TUVANE_SPEECH" ? "build/speech/tuvane-speech" : "build/input/tuvane-input";
  const file = process.env[variable] || path.join(ROOT, fallback);
  if (!existsSync(file)) {
    throw new Error(`${file} does not exist: build it, or set ${variable}`);
  }
  return file;
}

type TestContext = { after(fn: () => Promise<void>): void };
const cleanups = new WeakMap<TestContext, (() => unknown)[]>();

/**
 * Runs `cleanup` when the test ends, last registered first: a server is
 * stopped before the folder holding its pid file is removed, and a window
 * is closed before its display. (The runner's own after hooks run first in,
 * first out.) Every cleanup runs even when one before it fails.
 */
export function defer(t: TestContext, cleanup: () => unknown): void {
  let stack = cleanups.get(t);
  if (!stack) {
    const own: (() => unknown)[] = [];
    cleanups.set(t, own);
    t.after(async () => {
      const failures: unknown[] = [];
      for (let next = own.pop(); next; next = own.pop()) {
        await Promise.resolve().then(next).catch((error: unknown) => failures.push(error));
      }
      if (failures.length) {
        throw failures[0];
      }
    });
    stack = own;
  }
  stack.push(cleanup);
}

export function scratch(t: TestContext, prefix: string): string {
  const dir = mkdtempSync(path.join(tmpdir(), `tuvane-node-${prefix}-`));
  defer(t, () => rmSync(dir, { recursive: true, force: true }));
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
  t: TestContext,
  kind: "pulse" | "xvfb",
  dir: string,
  ...options: string[]
): Promise<Server> {
  const server = await startServer(kind, dir, ...options);
  defer(t, () => server.stop());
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
  t: TestContext,
  command: string,
  args: string[],
  env: NodeJS.ProcessEnv,
): ChildProcess {
  const child = spawn(command, args, { env, stdio: "ignore" });
  const exited = new Promise<void>((resolve) => child.once("close", () => resolve()));
  defer(t, async () => {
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
