/*
 * Keeps the jobs in a vector in the order they were added, each entry pairing the job's JSON with
 * the full JSON of its instances. The public methods lock the one mutex and then search the vector
 * by name; Find is the shared lookup and expects the lock to be held already. The job's own
 * "jobInstances" member lists instance ids, and adding or deleting an instance updates that list
 * together with the stored instances. Readers return copies, so a result stays valid after the
 * lock is released.
 */
#include "fake/jobs_model.h"

#include <algorithm>

namespace vurn::fake {

// The caller must hold mu_; locking here as well would lock a non-recursive mutex twice. The
// pointer leads into jobs_, so it is good only until the lock is released or jobs_ grows or
// shrinks.
JobsModel::Entry* JobsModel::Find(const std::string& name) {
  for (auto& e : jobs_) {
    if (e.job.value("name", "") == name) return &e;
  }
  return nullptr;
}

// The cast only shares the loop above, which changes nothing.
const JobsModel::Entry* JobsModel::Find(const std::string& name) const {
  return const_cast<JobsModel*>(this)->Find(name);
}

Err JobsModel::LoadJson(std::string_view text) {
  // With exceptions off, bad text comes back as a discarded value instead of a throw.
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return MakeError("jobs state: not a JSON object");
  // Filled apart from jobs_, so that each early return below leaves the stored jobs untouched.
  std::vector<Entry> jobs;
  try {
    for (Json job : root.value("jobs", Json::array())) {
      if (!job.is_object() || !job.contains("name")) {
        return MakeError("jobs state: a job is not an object with a name");
      }
      // The instances are taken out of the job, whose stored JSON then carries only their ids.
      Json instances = job.value("instances", Json::array());
      job.erase("instances");
      if (!job.contains("jobInstances")) job["jobInstances"] = Json::array();
      for (const Json& i : instances) {
        // Throws when the id is missing or not a text; the catch below turns that into an error
        // for the whole load.
        const std::string id = i.at("instanceId").get<std::string>();
        Json& ids = job["jobInstances"];
        // Ids the file already lists are not repeated: "jobInstances" ["i-1"] with instances i-1
        // and i-2 becomes ["i-1", "i-2"].
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
      }
      jobs.push_back({std::move(job), instances.get<std::vector<Json>>()});
    }
  } catch (const std::exception& e) {
    return MakeError(std::string("jobs state: ") + e.what());
  }
  // Parsing is over by now, so the lock covers just the swap.
  std::lock_guard lock(mu_);
  jobs_ = std::move(jobs);
  return nullptr;
}

void JobsModel::PutJob(Json job) {
  std::lock_guard lock(mu_);
  if (Entry* e = Find(job.value("name", ""))) {
    // Only the job's JSON is exchanged; the entry keeps its place and its stored instances.
    e->job = std::move(job);
  } else {
    jobs_.push_back({std::move(job), {}});
  }
}

void JobsModel::PutInstance(const std::string& name, Json instance) {
  std::lock_guard lock(mu_);
  Entry* e = Find(name);
  if (!e) {
    jobs_.push_back({Json{{"name", name}}, {}});
    // Taken after push_back, which may move the entries. The job made here has nothing but its
    // name.
    e = &jobs_.back();
  }
  const std::string id = instance.value("instanceId", "");
  // operator[] adds a null member when there is none, and the next line turns that into an empty
  // list.
  Json& ids = e->job["jobInstances"];
  if (!ids.is_array()) ids = Json::array();
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  auto same = [&](const Json& i) { return i.value("instanceId", "") == id; };
  // An instance with a known id is replaced where it stands, so repeating a call does not add a
  // second one.
  auto it = std::find_if(e->instances.begin(), e->instances.end(), same);
  if (it != e->instances.end()) {
    *it = std::move(instance);
  } else {
    e->instances.push_back(std::move(instance));
  }
}

std::vector<JobsModel::Json> JobsModel::Jobs() const {
  std::lock_guard lock(mu_);
  std::vector<Json> out;
  for (const auto& e : jobs_) out.push_back(e.job);
  return out;
}

std::optional<JobsModel::Json> JobsModel::Job(const std::string& name) const {
  std::lock_guard lock(mu_);
  const Entry* e = Find(name);
  if (!e) return std::nullopt;
  return e->job;
}

std::optional<JobsModel::Json> JobsModel::Instance(const std::string& name,
                                                   const std::string& id) const {
  std::lock_guard lock(mu_);
  const Entry* e = Find(name);
  if (!e) return std::nullopt;
  for (const auto& i : e->instances) {
    if (i.value("instanceId", "") == id) return i;
  }
  return std::nullopt;
}

bool JobsModel::DeleteJob(const std::string& name) {
  std::lock_guard lock(mu_);
  // erase needs an iterator, which Find does not give.
  auto it = std::find_if(jobs_.begin(), jobs_.end(),
                         [&](const Entry& e) { return e.job.value("name", "") == name; });
  if (it == jobs_.end()) return false;
  jobs_.erase(it);
  return true;
}

bool JobsModel::DeleteInstance(const std::string& name, const std::string& id) {
  std::lock_guard lock(mu_);
  Entry* e = Find(name);
  if (!e) return false;
  auto& list = e->instances;
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const Json& i) { return i.value("instanceId", "") == id; });
  if (it == list.end()) return false;
  list.erase(it);
  Json& ids = e->job["jobInstances"];
  // Drops each occurrence of the id, so ["i-1", "i-2"] without i-1 is ["i-2"]. The job itself
  // stays, even with no instances left.
  ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
  return true;
}

}  // namespace vurn::fake
