import { describe, expect, it } from 'vitest';
import { fileTypeBadge } from './fileBadge';

describe('fileTypeBadge', () => {
  it.each([
    ['App.TSX', 'R', '#38bdf8'],
    ['view.jsx', 'R', '#38bdf8'],
    ['main.ts', 'TS', '#3178c6'],
    ['types.d.ts', 'TS', '#3178c6'],
    ['a.js', 'JS', '#f7df1e'],
    ['a.cjs', 'JS', '#f7df1e'],
    ['a.mjs', 'JS', '#f7df1e'],
    ['lib.rs', 'RS', '#d97706'],
    ['Cargo.lock', '{}', '#f59e0b'],
    ['Package.JSON', '{}', '#f59e0b'],
    ['tsconfig.jsonc', 'F', '#6b7280'],
    ['site.css', '#', '#8b5cf6'],
    ['index.html', '<>', '#ef4444'],
    ['index.htm', 'F', '#6b7280'],
    ['icon.svg', 'IMG', '#22c55e'],
    ['photo.JPEG', 'IMG', '#22c55e'],
    ['favicon.ico', 'IMG', '#22c55e'],
    ['notes.MD', 'MD', '#64748b'],
    ['readme.txt', 'TXT', '#64748b'],
    ['Cargo.toml', 'CFG', '#14b8a6'],
    ['ci.yml', 'CFG', '#14b8a6'],
    ['app.wasm', 'BIN', '#475569'],
    ['data.dat', 'BIN', '#475569'],
    ['archive.tar.gz', 'F', '#6b7280'],
    ['.env', 'F', '#6b7280'],
    ['Makefile', 'F', '#6b7280'],
    ['trailing.', 'F', '#6b7280'],
  ])('%s -> %s', (name, label, colour) => {
    expect(fileTypeBadge(name)).toEqual({ label, colour });
  });
});
