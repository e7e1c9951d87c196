// SPDX-License-Identifier: GPL-2.0-or-later
// The page's tests in Debian's Firefox ESR (suite.mjs).
import {pageTests} from './suite.mjs';

pageTests('firefox');
