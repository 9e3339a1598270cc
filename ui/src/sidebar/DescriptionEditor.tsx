import { useEffect, useRef, useState } from 'react';
import { errorText } from '../bridge/invokeCommand';
import { useTranslate } from '../i18n/useTranslate';
import { CopyBox } from './CopyField';
import { useCopied } from './useCopied';

interface Props {
  label: string;
  value: string;
  disabled: boolean;
  onSave: (text: string) => Promise<unknown>;
}

/** Whether Save may run: something other than blanks, and not what is already stored. */
export function canSaveDescription(edit: string, value: string, saving: boolean): boolean {
  const next = edit.trim();
  return !saving && next !== '' && next !== value.trim();
}

/** A version's description: copied with a click at rest, edited in place on request. */
export function DescriptionEditor({ label, value, disabled, onSave }: Props) {
  const t = useTranslate();
  const { copied, copy } = useCopied();
  const [editing, setEditing] = useState(false);
  const [edit, setEdit] = useState(value);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const area = useRef<HTMLTextAreaElement>(null);
  // A save that settles after the editor was reset (another version shown) must not touch it.
  const generation = useRef(0);

  useEffect(() => {
    generation.current++;
    setEdit(value);
    setEditing(false);
    setSaving(false);
    setError('');
  }, [value]);

  useEffect(() => {
    if (editing) {
      area.current?.focus();
    }
  }, [editing]);

  const save = async () => {
    if (!canSaveDescription(edit, value, saving)) {
      return;
    }
    const mine = generation.current;
    setSaving(true);
    setError('');
    try {
      await onSave(edit.trim());
      if (mine === generation.current) {
        setEditing(false);
      }
    } catch (e) {
      if (mine === generation.current) {
        setError(errorText(e));
      }
    } finally {
      if (mine === generation.current) {
        setSaving(false);
      }
    }
  };

  const cancel = () => {
    setEdit(value);
    setEditing(false);
    setError('');
  };

  return (
    <div className="px-3 py-1.5">
      <div className="mb-0.5 flex items-center gap-2">
        <span className="text-[10px] text-text-muted">{label}</span>
        {!disabled && !editing && (
          <button
            type="button"
            data-testid="description-edit"
            className="ml-auto rounded bg-accent px-1.5 py-0.5 text-[10px] font-medium text-on-accent shadow-sm hover:bg-accent/80"
            onClick={() => setEditing(true)}
          >
            {t('sidebar.editMessageAction')}
          </button>
        )}
      </div>
      {editing ? (
        <div className="rounded border border-accent/50 bg-bg-tertiary p-2">
          <textarea
            ref={area}
            data-testid="description-input"
            value={edit}
            spellCheck={false}
            className="h-20 w-full resize-none rounded border border-border bg-bg-primary p-1.5 text-xs text-text-primary outline-none focus:border-accent"
            onChange={(e) => setEdit(e.target.value)}
          />
          {error !== '' && (
            <div data-testid="description-error" className="mt-1 select-text text-[10px] text-red">
              {error}
            </div>
          )}
          <div className="mt-2 flex justify-end gap-2">
            <button
              type="button"
              data-testid="description-cancel"
              disabled={saving}
              className="rounded border border-border px-2 py-0.5 text-[10px] text-text-secondary disabled:opacity-60"
              onClick={cancel}
            >
              {t('sidebar.cancelEditMessage')}
            </button>
            <button
              type="button"
              data-testid="description-save"
              disabled={!canSaveDescription(edit, value, saving)}
              className="rounded bg-accent px-2 py-0.5 text-[10px] text-on-accent disabled:opacity-60"
              onClick={() => void save()}
            >
              {saving ? t('sidebar.savingMessage') : t('sidebar.saveMessage')}
            </button>
          </div>
        </div>
      ) : (
        <CopyBox
          testId="description"
          text={value}
          tooltip={disabled ? t('sidebar.disabledMessageEditHint') : value}
          copied={copied}
          subtle={disabled}
          alwaysWrap
          onClick={() => copy(value)}
        />
      )}
    </div>
  );
}
