// Where the handlers' work reaches beyond their replies: the page's events, the warnings that the
// command line also prints, and the program's end. One Outlets is shared by every handler of a
// program; set the sinks before the page can call anything. Emit, Warn and Stopping are safe
// from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "handler/events.h"

namespace tallyglass::handler {

class Outlets {
 public:
  // The shell's delivery of events; nullptr (the default) drops them. The sink must outlive
  // every call.
  void SetEventSink(EventSink* sink) { events_.store(sink); }
  // The sink set now, or nullptr.
  EventSink* Events() const { return events_.load(); }
  void Emit(std::string_view name, const Json& data) const {
    if (EventSink* sink = events_.load()) sink->Emit(name, data);
  }

  // Who else hears the shared folder's and the backups' warnings besides the log (the command
  // line's standard error). Set before any call; empty (the default): the log alone.
  void SetWarningSink(std::function<void(const std::string&)> warn) { warn_ = std::move(warn); }
  void Warn(const std::string& warning) const {
    if (warn_) warn_(warning);
  }

  // For the program's end: work that waits on Stopping() (a synchronisation, a version check, a
  // dialog) stops within about a second.
  void Stop() { stop_.request_stop(); }
  std::stop_token Stopping() const { return stop_.get_token(); }

 private:
  std::atomic<EventSink*> events_{nullptr};
  std::function<void(const std::string&)> warn_;
  std::stop_source stop_;
};

}  // namespace tallyglass::handler
