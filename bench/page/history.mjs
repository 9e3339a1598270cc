// Generated version histories for the page benchmarks: a main line with a short side branch
// (two versions) that leaves every 25 versions and is merged back four versions later.
// Self-contained (no imports), so that the browser benchmark can ship it into the page as is.

export function generateHistory(count, backwards) {
  const hex = (i, salt) => {
    let h = (i + 1) * 0x9e3779b1 + salt * 0x85ebca6b;
    let out = '';
    for (let k = 0; k < 8; k++) {
      h = Math.imul(h ^ (h >>> 15), 0x2c1b3c6d) + k;
      h = Math.imul(h ^ (h >>> 12), 0x297a2d39);
      out += ((h ^ (h >>> 15)) >>> 0).toString(16).padStart(8, '0');
    }
    return out;
  };
  const nodes = [];
  const add = (parents) => {
    const i = nodes.length;
    const n = {
      hash: hex(i, 1),
      short_hash: '',
      tree_hash: hex(i, 2),
      parents,
      // In order: one second apart. Backwards: every version older than the one before.
      timestamp: backwards ? 2000000000 - i : 1700000000 + i,
      message: `version ${i + 1}`,
      children: [],
      is_current: false,
      is_disabled: false,
      added_count: i % 3,
      modified_count: 1,
      deleted_count: i % 5 === 0 ? 1 : 0,
      change_count: 1 + (i % 3) + (i % 5 === 0 ? 1 : 0),
    };
    n.short_hash = n.hash.slice(0, 7);
    nodes.push(n);
    return n.hash;
  };
  let main = add([]);
  let side = null;
  let sideLeft = 0;
  for (let step = 1; nodes.length < count; step++) {
    if (step % 25 === 0 && nodes.length + 3 <= count) {
      side = add([main]);
      side = add([side]);
      sideLeft = 4;
    }
    if (side && --sideLeft === 0) {
      main = add([main, side]);
      side = null;
    } else {
      main = add([main]);
    }
  }
  const byId = new Map(nodes.map((n) => [n.hash, n]));
  for (const n of nodes) {
    for (const p of n.parents) {
      byId.get(p).children.push(n.hash);
    }
  }
  const last = nodes[nodes.length - 1];
  last.is_current = true;
  nodes.sort((a, b) => a.timestamp - b.timestamp || (a.hash < b.hash ? -1 : a.hash > b.hash ? 1 : 0));
  return {
    nodes,
    current_hash: last.hash,
    object_count: count * 3,
    total_size: count * 4096,
    total_size_display: `${((count * 4096) / 1048576).toFixed(1)} MB`,
  };
}
