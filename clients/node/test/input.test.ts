// injector() against the built tuvane-input on a private Xvfb display.
import { strict as assert } from "node:assert";
import { chmodSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import * as path from "node:path";
import { test } from "node:test";
import { Injector, InjectorError, injector } from "../src/index";
import { ROOT, defer, processExists, program, run, scratch, serverFor, startChild, waitFor } from "./support";

const INPUT = program("TUVANE_INPUT");
const LIMIT = { timeout: 180_000 };
// Xvfb's default screen in the fixture.
const WIDTH = 1280;
const HEIGHT = 800;

async function pointer(env: NodeJS.ProcessEnv): Promise<{ x: number; y: number }> {
  const { stdout } = await run("xdotool", ["getmouselocation", "--shell"], { env });
  const value = (name: string) => Number(new RegExp(`^${name}=(\\d+)$`, "m").exec(stdout)?.[1]);
  return { x: value("X"), y: value("Y") };
}

/** What the text window received, once it equals `expected` or stops changing. */
async function received(file: string, expected: string): Promise<string> {
  let last = "";
  let since = Date.now();
  await waitFor("the text window", () => {
    const now = readFileSync(file, "utf8");
    if (now !== last) {
      last = now;
      since = Date.now();
    }
    return now === expected || (now !== "" && Date.now() - since > 3000);
  }, 30).catch(() => {});
  return last;
}

test("typing into a window through the client", LIMIT, async (t) => {
  const dir = scratch(t, "typing");
  const xvfb = await serverFor(t, "xvfb", dir);
  // The project's text window: xterm running a receiver that copies every
  // byte it is typed into a file (Return arrives as a line feed).
  const file = path.join(dir, "received.txt");
  writeFileSync(file, "");
  startChild(t, "xterm", ["-geometry", "100x20+0+0", "-fa", "Monospace", "-fs", "14", "-u8", "-title", "tuvane",
    "-e", "python3", path.join(ROOT, "scripts", "text_receiver.py"), file], { ...xvfb.env, LC_ALL: "C.UTF-8" });
  await waitFor("the text window", () => existsSync(file + ".ready"), 60);

  const input: Injector = injector({ binary: INPUT, env: xvfb.env });
  // With no window manager the focus follows the pointer into the window.
  await input.move(0.1, 0.1);
  await input.text("Typed by Node: héllo, 中文 😀");
  await input.press("Enter");
  await input.char("é");
  await input.char("ß");
  await input.text("\tend\n");
  const typed = "Typed by Node: héllo, 中文 😀\néß\tend\n";
  assert.equal(await received(file, typed), typed);

  // A double click on the first word selects it in xterm; a middle click
  // pastes the selection back into the receiver. 20, 10 lies inside "Typed",
  // which the receiver echoed on the window's first row.
  const [x, y] = [20 / WIDTH, 10 / HEIGHT];
  for (let click = 1; click <= 2; click++) {
    await input.down(x, y, "left", click as 1 | 2);
    await input.up(x, y, "left", click as 1 | 2);
  }
  await input.down(x, y, "middle");
  await input.up(x, y, "middle");
  assert.equal(await received(file, typed + "Typed"), typed + "Typed");

  assert.deepEqual(await input.close(), { code: 0, signal: null });
  assert.ok(!processExists(input.pid!), "tuvane-input was not waited for");
});

test("a burst of commands arrives whole and in order", LIMIT, async (t) => {
  const xvfb = await serverFor(t, "xvfb", scratch(t, "burst"));
  const input = injector({ binary: INPUT, env: xvfb.env });
  // Far more than a pipe holds: the client has to wait for it to drain.
  const sent: Promise<void>[] = [];
  for (let i = 0; i < 3000; i++) {
    sent.push(input.move((i % 100) / 100, (i % 50) / 50, i % 2 ? ["shift"] : undefined));
  }
  sent.push(input.wheel(0, -120));
  sent.push(input.move(0.75, 0.25));
  const closed = input.close();
  await Promise.all(sent);
  assert.deepEqual(await closed, { code: 0, signal: null });
  // The last command put the pointer here; a lost, reordered or cut line would not.
  assert.deepEqual(await pointer(xvfb.env), { x: 0.75 * WIDTH, y: 0.25 * HEIGHT });
  await assert.rejects(input.move(0, 0), (e: unknown) => e instanceof InjectorError && e.code === "closed");
});

test("a program that stops reading holds the writes back", LIMIT, async (t) => {
  // Stands in for an injector that hangs: it never reads its input.
  const stuck = path.join(scratch(t, "stuck"), "stuck-input");
  writeFileSync(stuck, "#!/bin/sh\nexec sleep 600\n");
  chmodSync(stuck, 0o755);
  const input = injector({ binary: stuck });
  defer(t, () => input.kill("SIGKILL"));
  const line = "x".repeat(1000);
  let written = 0;
  const writing = (async () => {
    for (let i = 0; i < 1000; i++) {
      await input.text(line);
      written++;
    }
  })();
  writing.catch(() => {});
  await new Promise((resolve) => setTimeout(resolve, 1000));
  // About a pipe's worth (64 KiB) plus the stream's own buffer (16 KiB), not a megabyte.
  assert.ok(written > 10 && written < 200, `${written} lines written into a pipe nobody reads`);
  input.kill();
  await assert.rejects(writing, (e: unknown) => e instanceof InjectorError && e.code === "exited");
  assert.deepEqual(await input.close(), { code: null, signal: "SIGTERM" });
  assert.ok(!processExists(input.pid!), "the killed program was left a zombie");
});

test("an injector that cannot be started rejects its commands and close", async () => {
  const input = injector({ binary: "/nonexistent/tuvane-input" });
  const isSpawn = (e: unknown) => e instanceof InjectorError && e.code === "spawn";
  await assert.rejects(input.text("lost"), isSpawn);
  await assert.rejects(input.close(), isSpawn);
});
