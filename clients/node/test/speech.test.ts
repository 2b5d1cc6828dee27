// listen() against the built tuvane-speech on a private PulseAudio server.
import { strict as assert } from "node:assert";
import { chmodSync, writeFileSync } from "node:fs";
import * as path from "node:path";
import { test } from "node:test";
import { Dictation, ListenError, listen } from "../src/index";
import { defer, playRecording, processExists, program, scratch, serverFor, waitFor } from "./support";

const SPEECH = program("TUVANE_SPEECH");
const LIMIT = { timeout: 180_000 };

/** Every event in arrival order, as [name, value]. */
function record(dictation: Dictation): [string, unknown][] {
  const events: [string, unknown][] = [];
  for (const name of ["ready", "partial", "final", "exit"]) {
    dictation.on(name, (value: unknown) => events.push([name, value]));
  }
  return events;
}

async function rejection(result: Promise<string>): Promise<ListenError> {
  const error = await result.then(
    (text) => assert.fail(`resolved with ${JSON.stringify(text)}`),
    (e: unknown) => e,
  );
  assert.ok(error instanceof ListenError, String(error));
  return error;
}

test("a dictation end to end: ready, partial transcripts, the final text", LIMIT, async (t) => {
  const dir = scratch(t, "dictation");
  const pulse = await serverFor(t, "pulse", dir);
  const dictation = listen({ locale: "en-US", binary: SPEECH, env: pulse.env });
  defer(t, () => dictation.kill("SIGKILL"));
  const events = record(dictation);
  const ready = new Promise<string>((resolve) => dictation.once("ready", resolve));
  assert.equal(await ready, "en-US");
  assert.equal(dictation.locale, "en-US");
  await playRecording(pulse.env, dir);
  // Stop once the decoder has caught up (no new partial for 4 s), as a person
  // stops once the words are on the screen.
  let seen = events.length;
  let quietSince = Date.now();
  await waitFor("the decoder to catch up", () => {
    if (events.length !== seen) {
      seen = events.length;
      quietSince = Date.now();
    }
    return Date.now() - quietSince > 4000;
  }, 90);
  const text = await dictation.stop();
  assert.equal(text, "Go forward ten meters.");
  assert.deepEqual(events[0], ["ready", "en-US"]);
  assert.deepEqual(events.slice(-2), [["final", text], ["exit", { code: 0, signal: null }]]);
  const partials = events.slice(1, -2);
  assert.ok(partials.length > 0, "no partial transcript came");
  for (const [name, value] of partials) {
    assert.equal(name, "partial");
    assert.match(value as string, /^Go/);
  }
  assert.ok(dictation.pid !== undefined && !processExists(dictation.pid), "the program was not waited for");
});

test("error lines reject with their code and message", LIMIT, async (t) => {
  const cases = [
    { name: "no microphone", pulse: ["--no-mic"], locale: "en-US", onPath: false, code: "no-mic", message: /^No microphone found$/ },
    // Found on PATH this time, without the binary option.
    { name: "unavailable locale", pulse: [], locale: "xx-YY", onPath: true, code: "unavailable", message: /^xx-YY can't be recognised/ },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const pulse = await serverFor(t, "pulse", scratch(t, "error"), ...c.pulse);
      const env = { ...pulse.env, PATH: `${path.dirname(SPEECH)}:${process.env.PATH}` };
      const dictation = listen({ locale: c.locale, binary: c.onPath ? undefined : SPEECH, env });
      const events = record(dictation);
      const emitted: ListenError[] = [];
      dictation.on("error", (e) => emitted.push(e));
      const error = await rejection(dictation.result);
      assert.equal(error.code, c.code);
      assert.match(error.message, c.message);
      assert.deepEqual(error.status, { code: 1, signal: null });
      assert.equal(error.stderr, "");
      assert.deepEqual(emitted, [error]);
      assert.deepEqual(events, [["exit", { code: 1, signal: null }]]);
      // Stopping a program that has already gone writes into a closed pipe:
      // nothing may throw, and the same rejection comes back.
      assert.equal(await rejection(dictation.stop()), error);
    });
  }
});

test("stop before ready still ends with a final line", LIMIT, async (t) => {
  const pulse = await serverFor(t, "pulse", scratch(t, "early-stop"));
  const dictation = listen({ locale: "en-US", binary: SPEECH, env: pulse.env });
  const events = record(dictation);
  const text = await dictation.stop();
  assert.equal(text, "");
  assert.deepEqual(events, [["ready", "en-US"], ["final", ""], ["exit", { code: 0, signal: null }]]);
  assert.equal(await dictation.stop(), "", "a second stop changes nothing");
});

test("a killed program rejects with exited and is waited for", LIMIT, async (t) => {
  const cases = [
    { name: "killed before any line", afterReady: false },
    { name: "killed while listening", afterReady: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const pulse = await serverFor(t, "pulse", scratch(t, "killed"));
      const dictation = listen({ locale: "en-US", binary: SPEECH, env: pulse.env });
      const events = record(dictation);
      if (c.afterReady) {
        await new Promise((resolve) => dictation.once("ready", resolve));
      }
      dictation.kill("SIGKILL");
      // The stop line now goes to a pipe whose reader is dead (EPIPE).
      const error = await rejection(dictation.stop());
      assert.equal(error.code, "exited");
      assert.deepEqual(error.status, { code: null, signal: "SIGKILL" });
      assert.match(error.message, /killed by SIGKILL without a final line/);
      assert.deepEqual(events.map(([name]) => name), c.afterReady ? ["ready", "exit"] : ["exit"]);
      assert.ok(!processExists(dictation.pid!), "the killed program was left a zombie");
    });
  }
});

test("a program that cannot be started rejects with spawn", async () => {
  const dictation = listen({ binary: "/nonexistent/tuvane-speech" });
  const error = await rejection(dictation.result);
  assert.equal(error.code, "spawn");
  assert.equal(error.status, null);
  assert.match(error.message, /ENOENT/);
  await assert.rejects(dictation.stop(), ListenError);
});

test("stand-in programs: lines cut by the pipe, endings the real one never has", async (t) => {
  const ready = '{"ready":true,"locale":"de-DE"}';
  const cases = [
    {
      name: "lines cut mid-way and several in one write",
      script: `printf '{"ready":tr'; sleep 0.2; printf 'ue,"locale":"de-DE"}\\n{"text":"x","final":false}\\n{"text":"x y","fi'; sleep 0.2; printf 'nal":true}\\n'`,
      events: [["ready", "de-DE"], ["partial", "x"], ["final", "x y"], ["exit", { code: 0, signal: null }]],
      result: "x y",
    },
    {
      name: "exit 0 without a final line",
      script: `printf '%s\\n' '${ready}'`,
      events: [["ready", "de-DE"], ["exit", { code: 0, signal: null }]],
      error: /exited with status 0 without a final line/,
    },
    {
      name: "a final line, then a failing status",
      script: `printf '%s\\n' '${ready}' '{"text":"z","final":true}'; exit 3`,
      events: [["ready", "de-DE"], ["final", "z"], ["exit", { code: 3, signal: null }]],
      error: /exited with status 3 abnormally after its final line/,
    },
    {
      name: "status 1 without an error line, and a line left unfinished",
      script: `printf '{"error":"cut'; exit 1`,
      events: [["exit", { code: 1, signal: null }]],
      error: /exited with status 1 without a final line/,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const binary = path.join(scratch(t, "stand-in"), "speech");
      writeFileSync(binary, `#!/bin/sh\n${c.script}\n`);
      chmodSync(binary, 0o755);
      const dictation = listen({ binary });
      const events = record(dictation);
      if (c.error) {
        const error = await rejection(dictation.result);
        assert.equal(error.code, "exited");
        assert.match(error.message, c.error);
      } else {
        assert.equal(await dictation.result, c.result);
      }
      assert.deepEqual(events, c.events);
    });
  }
});
