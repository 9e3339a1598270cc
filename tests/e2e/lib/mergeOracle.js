// What a merge with one pick per conflict must write, by git: `git merge-file -p --diff3` of the
// three texts with each conflict replaced by its picked part.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

// Markers this long never meet a line of a real file.
const MARKER = 31;

/** Splits bytes into lines, each with its line end. */
function lines(bytes) {
  const out = [];
  let at = 0;
  while (at < bytes.length) {
    const nl = bytes.indexOf(10, at);
    const end = nl === -1 ? bytes.length : nl + 1;
    out.push(bytes.subarray(at, end));
    at = end;
  }
  return out;
}

const endsLine = (bytes) => bytes.length > 0 && bytes[bytes.length - 1] === 10;

/** The bytes without their last line end (CR LF or LF). */
function withoutEnd(bytes) {
  if (!endsLine(bytes)) {
    return bytes;
  }
  const cut = bytes.length > 1 && bytes[bytes.length - 2] === 13 ? 2 : 1;
  return bytes.subarray(0, bytes.length - cut);
}

/**
 * The merged bytes of `base`, `ours` and `theirs` (Buffers) with conflict k replaced by
 * `picks[k]`: "ours", "theirs", "both" (ours' lines, then theirs') or "base". Also the count of
 * conflicts git found, so a caller can check it gave one pick per conflict.
 *
 * git writes a line end before a marker when a side's last line has none; at the end of the
 * file that line end is not the side's, so it is taken off again.
 */
export function mergeWithPicks(base, ours, theirs, picks) {
  const dir = mkdtempSync(join(tmpdir(), 'nuvek-oracle-'));
  try {
    const files = { ours, base, theirs };
    for (const [name, bytes] of Object.entries(files)) {
      writeFileSync(join(dir, name), bytes);
    }
    let text;
    try {
      text = execFileSync('git', ['merge-file', '-p', '--diff3', '--marker-size', String(MARKER), 'ours', 'base', 'theirs'], {
        cwd: dir,
        maxBuffer: 1 << 30,
      });
    } catch (e) {
      // Exit status is the number of conflicts; the text is on stdout all the same.
      if (typeof e.status !== 'number' || e.status < 0) {
        throw e;
      }
      text = e.stdout;
    }
    const marker = (ch) => Buffer.from(ch.repeat(MARKER));
    const [open, mid, sep, close] = [marker('<'), marker('|'), marker('='), marker('>')];
    const starts = (line, m) => line.subarray(0, MARKER).equals(m) && (line.length === MARKER || line[MARKER] === 32 || line[MARKER] === 13 || line[MARKER] === 10);
    const out = [];
    const all = lines(text);
    let conflicts = 0;
    for (let i = 0; i < all.length; i++) {
      if (!starts(all[i], open)) {
        out.push(all[i]);
        continue;
      }
      const part = { ours: [], base: [], theirs: [] };
      let side = 'ours';
      for (i++; !starts(all[i], close); i++) {
        if (starts(all[i], mid)) {
          side = 'base';
        } else if (starts(all[i], sep)) {
          side = 'theirs';
        } else {
          part[side].push(all[i]);
        }
      }
      const atEnd = i === all.length - 1;
      const section = (name) => {
        const bytes = Buffer.concat(part[name]);
        return atEnd && !endsLine(files[name]) ? withoutEnd(bytes) : bytes;
      };
      const pick = picks[conflicts++];
      out.push(
        pick === 'both'
          ? Buffer.concat([Buffer.concat(part.ours), section('theirs')])
          : section(pick),
      );
    }
    return { bytes: Buffer.concat(out), conflicts };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * What git's merge writes when every conflicting hunk takes one side (`-X ours` / `-X theirs`)
 * and both lines' clean changes are kept, with the histogram diff and without rename detection:
 * `sides(side)` gives each version's files (path -> Buffer, or null where the version lacks the
 * file) as makeMergeProject takes them. Returns path -> the merged bytes, for the files git
 * resolved; the files it leaves in conflict (binary, deleted on one line) are left out.
 */
export function gitMergeTaking(take, sides) {
  const dir = mkdtempSync(join(tmpdir(), 'nuvek-oracle-git-'));
  const git = (...args) =>
    execFileSync('git', ['-c', 'user.name=oracle', '-c', 'user.email=oracle@example.invalid', '-c', 'core.autocrlf=false', ...args], {
      cwd: dir,
      maxBuffer: 1 << 30,
    });
  const lay = (files) => {
    for (const [name, bytes] of Object.entries(files)) {
      const path = join(dir, name);
      if (bytes === null) {
        rmSync(path, { force: true });
      } else {
        mkdirSync(dirname(path), { recursive: true });
        writeFileSync(path, bytes);
      }
    }
    git('add', '-A');
  };
  try {
    git('init', '-q', '-b', 'target');
    lay(sides('base'));
    git('commit', '-q', '-m', 'base');
    git('branch', 'source');
    lay(sides('target'));
    git('commit', '-q', '-m', 'target');
    git('checkout', '-q', 'source');
    lay(sides('base'));
    lay(sides('source'));
    git('commit', '-q', '-m', 'source');
    git('checkout', '-q', 'target');
    try {
      git('merge', '-q', '--no-commit', '--no-ff', '-s', 'recursive', '-X', take, '-X', 'diff-algorithm=histogram', '-X', 'no-renames', 'source');
    } catch (e) {
      // Files git cannot resolve by a side make it fail; they are listed as unmerged below.
      if (typeof e.status !== 'number') {
        throw e;
      }
    }
    const unmerged = new Set(git('diff', '--name-only', '--diff-filter=U').toString().split('\n').filter(Boolean));
    const out = {};
    for (const name of git('ls-files').toString().split('\n').filter(Boolean)) {
      if (!unmerged.has(name)) {
        out[name] = readFileSync(join(dir, name));
      }
    }
    return out;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
