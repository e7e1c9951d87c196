# SPDX-License-Identifier: GPL-2.0-or-later
# The rules every target of the tree is built with: warnings as errors, no fused multiply-add,
# no fast-math. Shared by the native build and the page's build.
add_library(vesmar_options INTERFACE)
target_compile_options(vesmar_options INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wshadow -Wconversion -Wno-sign-conversion
  -ffp-contract=off
  # GCC 12 reports std::string appends at -O3 as overlapping copies (a false alarm in its
  # own library headers).
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
target_include_directories(vesmar_options INTERFACE ${VESMAR_ROOT})
