// Byte counts as the page writes them (binary views); the backend's own size texts differ.

const UNITS = ['KiB', 'MiB', 'GiB'] as const;

/**
 * "N B" below 1,024; else the value in KiB, MiB or GiB (GiB the largest) with two decimals
 * below 10 and one from 10, rounding exact halves up. Every value here is a count divided by
 * a power of two, so it is exact in a double and `toFixed`, which picks the larger of two
 * equally near results, rounds halves up.
 */
export function formatBytes(count: number): string {
  if (count < 1024) {
    return `${count} B`;
  }
  let value = count / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value.toFixed(value < 10 ? 2 : 1)} ${UNITS[unit]}`;
}
