import { afterEach, expect, it } from 'vitest';
import { act } from 'react';
import { setLanguage } from '../i18n/translate';
import { useStartFolderStore } from '../stores/startFolder';
import { render, type Rendered } from '../test/render';
import { StartScreen } from './StartScreen';

let view: Rendered;

afterEach(async () => {
  await view.unmount();
  useStartFolderStore.setState({ error: null });
});

it('shows why the start folder could not be opened until the reason is clicked away', async () => {
  setLanguage('en-US');
  view = await render(<StartScreen recent={[]} onRecentChanged={() => {}} />);
  expect(view.q('start-error')).toBeNull();
  await act(async () => useStartFolderStore.setState({ error: 'Path does not exist: /gone' }));
  expect(view.get('start-error').textContent).toBe('Path does not exist: /gone');
  expect(view.q('start-open')).not.toBeNull();
  await act(async () => view.get('start-error').click());
  expect(view.q('start-error')).toBeNull();
});
