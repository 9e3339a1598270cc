import { describe, expect, it } from 'vitest';
import { cssClassNames, missingClasses } from './checkClasses.mjs';

const CSS = String.raw`.flex{display:flex}.p-2{padding:.5rem}.text-red{color:red}.hover\:bg-bg-hover:hover{x:y}
.w-\[224px\]{width:224px}.py-0\.5{padding:1px}.hover\:bg-red\/\[0\.06\]:hover{x:y}.accent-\[\#f59e0b\]{accent-color:#f59e0b}
@media (min-width:640px){.sm\:flex{display:flex}}`;
const known = cssClassNames(CSS);

describe('class check', () => {
  it('reads escaped class names from the stylesheet', () => {
    expect([...known].sort()).toEqual(
      ['accent-[#f59e0b]', 'flex', 'hover:bg-bg-hover', 'hover:bg-red/[0.06]', 'p-2', 'py-0.5', 'sm:flex', 'text-red', 'w-[224px]'].sort(),
    );
  });

  it.each([
    ['a className attribute', '<div className="flex accent-amber-500" />', ['accent-amber-500']],
    ['a lone bad class in className', '<input className="accent-amber-500" />', ['accent-amber-500']],
    ['a className expression', "<div className={on ? 'p-2 bg-nope' : 'hidden'} />", ['bg-nope', 'hidden']],
    ['a template with an interpolation', '<div className={`p-2 ${x} hover:bg-red-dim/40 w-[${n}px]`} />', ['hover:bg-red-dim/40']],
    ['a constant of classes', "const TONE = { red: 'text-red hover:bg-red-dim/40' };", ['hover:bg-red-dim/40']],
    ['good classes', '<div className="flex p-2 py-0.5 w-[224px] sm:flex hover:bg-red/[0.06] accent-[#f59e0b]" />', []],
    ['keys, ids and texts', "t('sidebar.ignored'); const id = 'merge-dialog'; const k = 'lirn-recent'; const s = 'text-primary';", []],
    ['a regular expression', "const re = /^[a-z]+-x 'y/; const z = 'p-2';", []],
    ['comments', "// className=\"bg-nope\"\n/* 'bg-nope flex' */", []],
    ['group markers and names', '<div className="group flex" />', []],
  ])('%s', (_what, source, expected) => {
    expect(missingClasses(source, known)).toEqual(expected);
  });
});
