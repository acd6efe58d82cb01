import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../ui/theme.css';
import '../ui/controls.css';
import './app.css';
import { installErrorLogging } from './error_logging';
import { applyPlatformClasses } from '../ui/platform';
import { Root, start } from './Root';

applyPlatformClasses();
installErrorLogging();
start();

const container = document.getElementById('root');
if (!container) throw new Error('index.html has no #root element');
createRoot(container).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
