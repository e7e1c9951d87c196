# SPDX-License-Identifier: GPL-2.0-or-later
# Copies the text IN to OUT with Windows' line ends (cmake -DIN=... -DOUT=... -P crlf.cmake).
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
