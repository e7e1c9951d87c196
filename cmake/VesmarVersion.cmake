# SPDX-License-Identifier: GPL-2.0-or-later
# The programs' version, in one place: the top-level project and the page's project both take
# it from here, and the front-end kit hands it to every program's --version (frontends/kit/programs.h).
set(VESMAR_VERSION 0.1.0)
