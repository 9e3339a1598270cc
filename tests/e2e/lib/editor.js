// The merge editor draws only the lines near its view, so its text is read from the editor itself.

/**
 * The whole text of the merge editor `locator` points at (its editable element or one holding
 * it), with the line ends it keeps. The editor's view hangs on its elements; this reads the one
 * property it sets there for its own look-ups.
 */
export function editorText(locator) {
  return locator.evaluate((el) => {
    const content = el.classList.contains('cm-content') ? el : el.querySelector('.cm-content');
    return content.cmTile.root.view.state.sliceDoc();
  });
}
