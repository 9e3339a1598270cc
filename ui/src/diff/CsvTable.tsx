import { useMemo } from 'react';
import { parseCsv } from './csv';

export function CsvTable(props: { text: string; path: string }) {
  const table = useMemo(() => parseCsv(props.text, props.path), [props.text, props.path]);
  const cell = 'border border-border px-2 py-1';
  return (
    <div tabIndex={0} role="region" aria-label={props.path} className="max-h-[620px] overflow-auto p-4" data-testid="csv-table">
      <table className="w-full border-collapse text-[12px]">
        {table.header && (
          <thead>
            <tr>
              {table.header.map((c, i) => (
                <th key={i} className={`${cell} bg-bg-secondary text-left font-normal text-text-primary`}>
                  {c}
                </th>
              ))}
            </tr>
          </thead>
        )}
        <tbody>
          {table.body.map((row, r) => (
            <tr key={r}>
              {row.map((c, i) => (
                <td key={i} className={`${cell} text-text-secondary`}>
                  {c}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
