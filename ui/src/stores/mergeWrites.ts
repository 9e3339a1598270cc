// A merge writes the working folder before it moves the current version: a status or graph
// read in between counts the merge's own files as unsaved changes, or shows the graph without
// the merge. Such replies are dropped, and no new read starts while a merge runs.

export class MergeWrites {
  private running = 0;
  // Changes whenever a merge starts or ends: a reply stamped with an older turn straddled one.
  private turn = 0;

  begin(): void {
    this.running++;
    this.turn++;
  }

  end(): void {
    this.running--;
    this.turn++;
  }

  /** The stamp of a read starting now; null while a merge runs, when the read is not worth making. */
  stamp(): number | null {
    return this.running > 0 ? null : this.turn;
  }

  /** Whether the reply of a read stamped `stamp` still says something true about the folder. */
  holds(stamp: number): boolean {
    return this.running === 0 && stamp === this.turn;
  }
}
