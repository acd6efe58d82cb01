// Each test file ends the browsers its tests shared.
import { afterAll } from 'vitest';
import { closeBrowsers } from './browser';

afterAll(closeBrowsers);
