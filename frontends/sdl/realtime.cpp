// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/sdl/realtime.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#ifdef VESMAR_DBUS
#include <dbus/dbus.h>
#endif

namespace vesmar {
namespace {

// Raises the calling thread to real-time priority by one of two routes. askRealtime tries the
// scheduler directly when the process's own rights allow it; if that is ruled out or fails, a
// build with D-Bus asks the real-time kit, which can hold the thread up while it waits for the
// answer. Failure comes back as a plain false without a reason. The direct route sets
// SCHED_RESET_ON_FORK so that child processes do not inherit the priority.
bool bySchedule(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

#ifdef VESMAR_DBUS
// The real-time kit grants a thread real-time priority only to a process whose real-time CPU
// time is capped; it asks for at most this cap.
constexpr rlim_t kRealtimeCpuMicroseconds = 200000;

bool byKit(int priority) {
  struct rlimit cap {};
  if (getrlimit(RLIMIT_RTTIME, &cap) != 0) return false;
  // Only ever lowers the cap: a hard limit of 100000 is left as it is. The change covers the whole
  // process and stays even if the kit then refuses.
  if (cap.rlim_max == RLIM_INFINITY || cap.rlim_max > kRealtimeCpuMicroseconds) {
    cap.rlim_cur = cap.rlim_max = kRealtimeCpuMicroseconds;
    if (setrlimit(RLIMIT_RTTIME, &cap) != 0) return false;
  }
  DBusError error;
  dbus_error_init(&error);
  // A private connection, because a shared one belongs to libdbus and must not be closed here.
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
  if (bus == nullptr) {
    dbus_error_free(&error);
    return false;
  }
  // By default libdbus ends the process when a bus connection drops.
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  bool granted = false;
  DBusMessage* call = dbus_message_new_method_call("org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                                                   "org.freedesktop.RealtimeKit1", "MakeThreadRealtime");
  // The kit needs the kernel's thread id, not the pthread_t.
  const auto thread = static_cast<dbus_uint64_t>(syscall(SYS_gettid));
  const auto level = static_cast<dbus_uint32_t>(priority);
  if (call != nullptr &&
      dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &level, DBUS_TYPE_INVALID)) {
    // Waits at most 500 ms; no reply leaves `granted` false.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 500, &error);
    if (reply != nullptr) {
      granted = !dbus_set_error_from_message(&error, reply);
      dbus_message_unref(reply);
    }
  }
  if (call != nullptr) dbus_message_unref(call);
  dbus_error_free(&error);
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return granted;
}
#endif

}  // namespace

bool askRealtime(int priority) {
  struct rlimit limit {};
  // With priority 5, a soft limit of 0 skips the direct try unless the process runs as root.
  const bool mayItself =
      geteuid() == 0 || (getrlimit(RLIMIT_RTPRIO, &limit) == 0 &&
                         (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= static_cast<rlim_t>(priority)));
  if (mayItself && bySchedule(priority)) return true;
#ifdef VESMAR_DBUS
  return byKit(priority);
#else
  return false;
#endif
}

}  // namespace vesmar
