/*
 * Builds the names and JSON text used for a hand-over, and passes received records through a
 * one-place queue to a detached task. Put and Take wait on one condition variable, and Close
 * releases both.
 */
#include "shell/singleinstance/single_instance.h"

#include <thread>

#include "shell/singleinstance/hand_over_queue.h"

namespace frelo::singleinstance {

base::Status FromJson(const base::Json& j, SecondInstanceData& out) {
  TRY(base::JsonField(j, "Args", out.Args));
  TRY(base::JsonField(j, "WorkingDirectory", out.WorkingDirectory));
  return base::Ok();
}

base::Json ToJson(const SecondInstanceData& data) {
  base::Json j = base::Json::object();
  j["Args"] = base::JsonOf(data.Args);
  j["WorkingDirectory"] = data.WorkingDirectory;
  return j;
}

Names NamesFor(const std::string& unique_id) {
  std::string base = "frelo-app-" + unique_id;
  return {base, base + "sim", base + "-sic", base + "-siw"};
}

std::string EncodePayload(const SecondInstanceData& data) {
  return base::JsonMarshal(ToJson(data));
}

void HandOverQueue::Put(SecondInstanceData data) {
  base::MutexLock lock(mu);
  cv.Wait(mu, [&]() REQUIRES(mu) { return !slot.has_value() || closed; });
  if (closed)
    return;
  slot = std::move(data);
  cv.NotifyAll();
}

std::optional<SecondInstanceData> HandOverQueue::Take() {
  base::MutexLock lock(mu);
  cv.Wait(mu, [&]() REQUIRES(mu) { return slot.has_value() || closed; });
  // The slot is tested, not the closed flag, so a record queued before Close is still delivered.
  if (!slot)
    return std::nullopt;
  std::optional<SecondInstanceData> out = std::move(slot);
  // A moved-from optional still counts as holding a value; without the reset, Put would never see
  // room.
  slot.reset();
  cv.NotifyAll();
  return out;
}

void HandOverQueue::Close() {
  {
    base::MutexLock lock(mu);
    closed = true;
  }
  cv.NotifyAll();
}

void StartHandOverTask(std::shared_ptr<HandOverQueue> queue, std::function<void(const SecondInstanceData&)> on_launch) {
  // The detached thread owns a share of the queue, which therefore outlives the caller's.
  std::thread([queue = std::move(queue), on_launch = std::move(on_launch)] {
    while (auto record = queue->Take()) {
      if (on_launch)
        on_launch(*record);
    }
  }).detach();
}

}  // namespace frelo::singleinstance
