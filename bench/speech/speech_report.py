"""The bench's chart (PNG) and tables (Markdown) from its results."""
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import speech_corpus  # noqa: E402

CONDITION_NAMES = {"testdata": "pocketsphinx-testdata"}
LATENCY_ROWS = [
    ("ready line after process start, PulseAudio", "pulse", "ready", "ready", 50),
    ("ready line after process start, PipeWire", "pipewire", "ready", "ready", 50),
    ("first words after speech starts, model loaded", "pulse", "loaded", "first_words", 400),
    ("first words after speech starts, model loaded, PipeWire", "pipewire", "loaded",
     "first_words", 400),
    ("first words, speech right at the ready line", "pulse", "ready", "first_words", None),
    ("first words, speech right at the ready line, PipeWire", "pipewire", "ready",
     "first_words", None),
    ("final line after the stop (model loaded)", "pulse", "loaded", "final", 250),
    ("final line after the stop (speech at the ready line)", "pulse", "ready", "final", 250),
]


# The live Whisper engine's required bounds, where they differ from the
# PocketSphinx engine's.
WHISPER_GOALS = {"first_words": 1000, "final": 800}


def latency_rows(latency, goals=None):
    """(label, group, summary, goal) for the Markdown table and the chart;
    `goals` replaces the goal of the figures it names."""
    rows = []
    for label, kind, start, figure, goal in LATENCY_ROWS:
        for group in ("goforward", "sentences"):
            key = f"{kind}|{start}|{group}"
            if key in latency and latency[key][figure]:
                rows.append((label, group, latency[key][figure], (goals or {}).get(figure, goal)))
    return rows


def runs_per_dictation(accuracy):
    """How often each dictation was played (--repeat), as its rows say."""
    return max((row.get("runs", 1) for row in accuracy["wer"].values()), default=1)


def wer_cell(row, who):
    runs = row.get(f"{who}_runs", [])
    if len(runs) < 2:
        return f"{row[who]:.3f}"
    return f"{row[who]:.3f} ({min(runs):.3f}–{max(runs):.3f})"


def cell(summary):
    return f"{summary['median']:.0f} ({summary['min']:.0f}–{summary['max']:.0f})"


def write(results, out):
    out.mkdir(parents=True, exist_ok=True)
    lines = [f"# Speech bench figures, {results['date']}", "",
             f"Program: `{results['program']}`.", ""]
    if "accuracy" in results:
        repeat = runs_per_dictation(results["accuracy"])
        lines += ["## Word error rate (report half and pocketsphinx-testdata)", "",
                  "| condition | words | tuvane-speech | pocketsphinx_continuous | ours / peer |",
                  "|---|---:|---:|---:|---:|"]
        for condition, row in results["accuracy"]["wer"].items():
            ratio = row["ours"] / row["peer"] if row["peer"] else float("nan")
            words = f"{row['words']} × {row['runs']}" if row.get("runs", 1) > 1 else row["words"]
            lines.append(f"| {CONDITION_NAMES.get(condition, condition)} | {words} | "
                         f"{wer_cell(row, 'ours')} | {wer_cell(row, 'peer')} | {ratio:.2f} |")
        lines += ["", f"Ours played through the rig at {results['speed']}x real time."]
        if repeat > 1:
            leads = ", ".join(f"{lead:g}" for lead in speech_corpus.LEADS[:repeat])
            lines += [f"Each dictation {repeat} times, after {leads} s of quiet, for both "
                      "programs: the errors of the runs pooled (each run's own figure: "
                      "min–max)."]
        lines += [""]
    if "latency" in results:
        latency = results["latency"]
        lines += ["## Latency (ms: median (min–max))", "",
                  "| figure | speech | median (min–max) | runs | goal |", "|---|---|---:|---:|---:|"]
        for label, group, summary, goal in latency_rows(latency):
            lines.append(f"| {label} | {group} | {cell(summary)} | {summary['runs']} | "
                         f"{'≤ ' + str(goal) if goal else ''} |")
        lines += ["", "The rig's own delay (a click written to the pipe until parec, 10 ms "
                  "fragments, reads it), not subtracted above: " + "; ".join(
                      f"{kind} {cell(s)} ms" for kind, s in latency["rig_delay_ms"].items()), ""]
        if "audio_start_ms" in latency:
            lines += ["The audio server's part of the ready line: the program's own start of "
                      "capture alone (`speech_audio_start`), each step's median (min–max) in ms: "
                      + "; ".join(f"{kind}: " + ", ".join(f"{step} {cell(s)}"
                                                          for step, s in steps.items())
                                  for kind, steps in latency["audio_start_ms"].items()), ""]
        if "load_average" in latency:
            lines += ["The machine's 5-minute load average before and after the latency runs: "
                      + " and ".join(f"{v:.1f}" for v in latency["load_average"])
                      + f" (on {os.cpu_count()} cores).", ""]
    if "whisper" in results:
        lines += ["## Whisper, offline (whisper_trial.py), error rate by model and condition",
                  "", whisper_tables(results["whisper"])]
    (out / "speech-bench.md").write_text("\n".join(lines))
    chart(results, out / "speech-bench.png")


def spread(wer, names, who):
    """Whiskers from the lowest to the highest run's figure (none for one run)."""
    runs = [wer[n].get(f"{who}_runs") or [wer[n][who]] for n in names]
    return [[wer[n][who] - min(r) for n, r in zip(names, runs)],
            [max(r) - wer[n][who] for n, r in zip(names, runs)]]


def chart(results, path):
    panels = [k for k in ("accuracy", "latency") if k in results]
    whisper = results.get("whisper")
    figure = plt.figure(figsize=(max(7 * len(panels), 20 if whisper else 0),
                                 10.5 if whisper else 5))
    grid = figure.add_gridspec(2 if whisper else 1, len(panels))
    axes = [[figure.add_subplot(grid[0, i]) for i in range(len(panels))]]
    if whisper:
        whisper_panel(figure.add_subplot(grid[1, :]), whisper)
    for axis, panel in zip(axes[0], panels):
        if panel == "accuracy":
            wer = results["accuracy"]["wer"]
            names = list(wer)
            x = range(len(names))
            ours = axis.bar([i - 0.2 for i in x], [wer[n]["ours"] for n in names], 0.4,
                            yerr=spread(wer, names, "ours"), capsize=2, label="tuvane-speech")
            peer = axis.bar([i + 0.2 for i in x], [wer[n]["peer"] for n in names], 0.4,
                            yerr=spread(wer, names, "peer"), capsize=2,
                            label="pocketsphinx_continuous")
            for bars in (ours, peer):
                axis.bar_label(bars, fmt="%.2f", fontsize=7)
            axis.set_xticks(list(x), [CONDITION_NAMES.get(n, n).replace(" ", "\n", 1)
                                      for n in names], fontsize=8)
            axis.set_ylabel("word error rate")
            repeat = runs_per_dictation(results["accuracy"])
            axis.set_title("Word error rate, report half" +
                           (f" ({repeat} runs pooled, whiskers min–max)" if repeat > 1 else ""))
            axis.legend()
        else:
            engines = [("PocketSphinx", results["latency"], None, "tab:green")]
            title = "Latency (PulseAudio unless named)"
            live = results.get("whisper_latency")
            if live:
                engines.append(("whisper-base, live", live["latency"], WHISPER_GOALS, "tab:blue"))
                title = f"Latency (PulseAudio unless named; whisper-base {live['date']}, two cores)"
            rows, labels, colours = [], [], []
            for engine, latency, goals, colour in engines:
                for row in latency_rows(latency, goals):
                    rows.append(row)
                    labels.append(f"{row[0]}\n({engine}, {row[1]})")
                    colours.append(colour)
            medians = [s["median"] for _, _, s, _ in rows]
            errors = [[s["median"] - s["min"] for _, _, s, _ in rows],
                      [s["max"] - s["median"] for _, _, s, _ in rows]]
            y = range(len(rows))
            bars = axis.barh(list(y), medians, xerr=errors, color=colours, capsize=3)
            axis.bar_label(bars, fmt="%.0f", fontsize=7, padding=8)
            for i, (_, _, _, goal) in enumerate(rows):
                if goal:
                    axis.plot([goal, goal], [i - 0.4, i + 0.4], color="black")
            axis.set_yticks(list(y), labels, fontsize=6 if len(rows) > 12 else 7)
            axis.invert_yaxis()
            axis.set_xlabel("ms: median, whiskers min–max; black tick: goal")
            axis.set_title(title)
    title = f"tuvane-speech vs pocketsphinx_continuous, {results['date']}"
    load = results.get("latency", {}).get("load_average")
    if load:
        title += f" (latency runs at load average {max(load):.0f} on {os.cpu_count()} cores)"
    figure.suptitle(title)
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)


def tuning_cell(tuning, report, condition):
    if condition not in tuning:
        return "–"
    text = f"{tuning[condition]:.3f}"
    if report and condition in report:
        text += f" → {report[condition]:.3f}"
    return text


def write_tuning(rows, typical_mean, out):
    out.mkdir(parents=True, exist_ok=True)
    conditions = speech_corpus.DICTATIONS
    lines = ["# Decoder settings against word errors (pocketsphinx, Debian en-us model)", "",
             "Each cell: WER on the tuning half → WER on the report half, one dictation "
             "per condition (its sentences one after another; pocketsphinx-testdata's six "
             "clips are the same in both). The flags are added to the defaults of "
             "`pocketsphinx_continuous -infile`.", "",
             "| setting | " + " | ".join(conditions) + " |",
             "|---|" + "---:|" * len(conditions)]
    for label, _, tuning, report in rows:
        lines.append(f"| {label} | " + " | ".join(tuning_cell(tuning, report, c)
                                                   for c in conditions) + " |")
    lines += ["", "Typical cepstral mean (what the decoder ends with on the tuning half's clean "
              "sentences read one after another): `" + ",".join(f"{v:.2f}" for v in typical_mean)
              + "`.", ""]
    (out / "speech-tuning.md").write_text("\n".join(lines))


# The Whisper trial (whisper_trial.py): tables and the chart's lower panel.
ENGLISH_ONLY = "—"  # our PocketSphinx engine serves en-US only


def peer_wer(row, key):
    """A peer's pooled error rate on a condition's clips, or None (files of
    2027-01-02 kept the reference's as reference_wer)."""
    figure = row.get("peers", {}).get(key, {}).get("wer")
    return row.get(f"{key}_wer") if figure is None else figure


def same_texts(clip, key):
    """How many of a condition's clips the peer wrote exactly as we did
    (the leading space aside), or None without its texts."""
    peer = clip.get("peers", {}).get(key, {}).get("texts") or clip.get(f"{key}_texts")
    if not peer:
        return None
    return sum(text.strip() == peer[name].strip() for name, text in clip["texts"].items())


def peers_run(figures, peers):
    return [key for key in peers if any(peer_wer(row, key) is not None
                                        for row in figures["clips"].values())]


def pocketsphinx_cell(trial, condition, row):
    if condition in trial["pocketsphinx"]:
        figure = trial["pocketsphinx"][condition]
        offline = " (offline)" if figure.get("offline") else ""
        return f"{figure['ours']:.3f}, {figure['peer']:.3f}{offline}"
    return ENGLISH_ONLY if row.get("language", "en") != "en" else "not run"


def same_cut_cells(row, key):
    """A peer on ours' own utterances: ours then, the peer, the ratio."""
    figure = row.get("same_cuts", {}).get(key)
    if figure is None:
        return ["", "", ""]
    ratio = f"{figure['ours_wer'] / figure['wer']:.2f}" if figure["wer"] else (
        "1.00" if figure["ours_wer"] == 0 else "")
    return [f"{figure['ours_wer']:.3f}", f"{figure['wer']:.3f}", ratio]


def whisper_row(trial, condition, row, clip, keys, guards_off, same_cut_keys=()):
    units = "characters" if row.get("units") == "characters" else "words"
    cells = [CONDITION_NAMES.get(condition, condition), f"{row['words']} {units}",
             f"{row['wer']:.3f}"]
    for key in same_cut_keys:
        cells += same_cut_cells(row, key)
    cells.append(f"{clip['wer']:.3f}")
    if guards_off:
        cells.append(f"{clip['guards_off']['wer']:.3f}" if "guards_off" in clip else "")
    for key in keys:
        figure = peer_wer(clip, key)
        same = same_texts(clip, key)
        cells += ["" if figure is None else f"{figure:.3f}",
                  (f"{clip['wer'] / figure:.2f}" if figure else "")
                  + ("" if same is None else f" ({same}/{clip['clips']})")]
    cells += [pocketsphinx_cell(trial, condition, row), f"{row['real_time_factor']:.2f}",
              f"{clip['median_clip_seconds']:.1f} s: {clip['median_decode_seconds']:.2f} s "
              f"({clip['max_decode_seconds']:.2f} s)"]
    return "| " + " | ".join(cells) + " |"


def whisper_tables(trial):
    """The trial's figures as bench/README.md shows them: one table per model,
    the error rate of characters for Chinese and Japanese, of words elsewhere."""
    peers = trial.get("peers", {"reference": "reference"})
    lines = []
    for name, figures in trial["models"].items():
        keys = peers_run(figures, peers)
        guards_off = any("guards_off" in row for row in figures["clips"].values())
        same_cut_keys = [key for key in peers
                         if any(key in row.get("same_cuts", {})
                                for row in figures["dictations"].values())]
        heads = ["condition", "spoken", "cut at pauses"]
        for key in same_cut_keys:
            heads += ["ours, cut again", f"{peers[key]} on our cuts",
                      f"ours / {peers[key]} (the same cuts)"]
        heads.append("one clip each")
        heads += ["one clip each, guards off"] if guards_off else []
        for key in keys:
            heads += [f"{peers[key]}, one clip each",
                      f"ours / {peers[key]} (clips of the same text)"]
        heads += ["PocketSphinx: ours, pocketsphinx_continuous",
                  "decode time / audio, cut at pauses",
                  "one clip: median length, median (max) decode"]
        lines += [f"whisper-{name} (load average {figures['load_average'][0]:.0f} to "
                  f"{figures['load_average'][1]:.0f}):", "", "| " + " | ".join(heads) + " |",
                  "|---|---:|" + "---:|" * (len(heads) - 2)]
        lines += [whisper_row(trial, condition, row, figures["clips"][condition], keys,
                              guards_off, same_cut_keys)
                  for condition, row in figures["dictations"].items()]
        lines.append("")
    return "\n".join(lines)


def whisper_bars(trial):
    """[(label, colour, hatch, [figure or None per condition])] and the
    conditions: each model's one-clip figure, ours and each peer's (a peer
    not run keeps its place in the legend), and our PocketSphinx engine."""
    models = trial["models"]
    conditions = list(next(iter(models.values()))["dictations"])
    peers = trial.get("peers", {"reference": "reference"})
    colours = ["tab:blue", "tab:orange", "tab:purple", "tab:brown"]
    bars = []
    for (name, figures), colour in zip(models.items(), colours):
        clips = figures["clips"]
        bars.append((f"whisper-{name}, ours", colour, None,
                     [clips[c]["wer"] if c in clips else None for c in conditions]))
        for key, hatch in zip(peers, ("//", "..", "xx")):
            bars.append((f"whisper-{name}, {peers[key]}", colour, hatch,
                         [peer_wer(clips[c], key) if c in clips else None
                          for c in conditions]))
    bars.append(("PocketSphinx, ours (English only)", "tab:gray", None,
                 [trial["pocketsphinx"].get(c, {}).get("ours") for c in conditions]))
    return bars, conditions


def whisper_panel(axis, trial):
    bars, conditions = whisper_bars(trial)
    width = 0.85 / len(bars)
    ceiling = 1.2  # the reference's loops run to 2.3: printed, not drawn
    for index, (label, colour, hatch, figures) in enumerate(bars):
        if all(f is None for f in figures):
            label += " (not run)"
        x = [i - 0.425 + (index + 0.5) * width for i in range(len(conditions))]
        shown = [min(f, ceiling) if f is not None else 0 for f in figures]
        axis.bar(x, shown, width, color=colour, hatch=hatch, alpha=0.55 if hatch else 1.0,
                 edgecolor="black" if hatch else colour, linewidth=0.3, label=label)
        for xi, f in zip(x, figures):
            if f is not None and f > ceiling:
                axis.text(xi, ceiling, f"{f:.2f}", ha="center", va="bottom", fontsize=6,
                          rotation=90)
    rows = next(iter(trial["models"].values()))["dictations"]
    for i, condition in enumerate(conditions):
        if rows[condition].get("language", "en") != "en":
            axis.text(i + 0.425 - width / 2, 0.005, ENGLISH_ONLY, ha="center", va="bottom",
                      fontsize=6, color="tab:gray")
        if i and rows[condition].get("set") != rows[conditions[i - 1]].get("set"):
            axis.axvline(i - 0.5, color="black", linewidth=0.8)
    axis.set_xticks(range(len(conditions)),
                    [CONDITION_NAMES.get(c, c).replace(" ", "\n", 1) for c in conditions],
                    fontsize=7)
    axis.set_ylim(0, ceiling * 1.12)
    axis.set_ylabel("error rate (zh, ja: characters; others: words)")
    axis.set_title(f"Whisper, offline, one clip each ({trial['date']}): the English set, then "
                   "one language a condition (espeak-ng; festival where named)")
    axis.legend(fontsize=7, ncol=7, loc="upper center", bbox_to_anchor=(0.5, -0.1))
