/**
 * Splits a byte stream into lines at each line feed.
 *
 * A pipe hands data over in chunks that ignore line boundaries: one chunk can
 * hold several lines, and a line (even a single UTF-8 character) can be cut
 * between two chunks. The bytes of an unfinished line are kept until its line
 * feed arrives, and only whole lines are decoded, so a character cut in two is
 * never turned into replacement characters.
 */
export class LineSplitter {
  private pending: Buffer[] = [];

  /** Takes one chunk; returns the lines it completes, without their line feed. */
  push(chunk: Buffer): string[] {
    const lines: string[] = [];
    let start = 0;
    for (let end = chunk.indexOf(0x0a); end !== -1; end = chunk.indexOf(0x0a, start)) {
      this.pending.push(chunk.subarray(start, end));
      lines.push(Buffer.concat(this.pending).toString("utf8"));
      this.pending = [];
      start = end + 1;
    }
    if (start < chunk.length) {
      this.pending.push(chunk.subarray(start));
    }
    return lines;
  }

  /** The bytes after the last line feed, decoded: a line the stream never finished. */
  rest(): string {
    return Buffer.concat(this.pending).toString("utf8");
  }
}
