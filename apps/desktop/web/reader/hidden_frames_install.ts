// Installed when the front end loads: page drawing goes on while the window is hidden.
import { installHiddenFrames } from './hidden_frames';

if (typeof window !== 'undefined') installHiddenFrames();
