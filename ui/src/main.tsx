import '@xyflow/react/dist/style.css';
import './theme/index.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './frame/App';
import { installHostTransport } from './platform/host';
import { openStartFolder } from './stores/startFolder';

installHostTransport();
void openStartFolder();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
