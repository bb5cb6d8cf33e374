/*
 * Walks dropped folders on one worker thread while the window's thread collects the results. Give
 * queues a job and starts the thread at the first one; Run takes the jobs in order and adds what
 * it finds to Pending, which Take empties. Mutex guards Jobs, Walking and Pending.
 */
#include "app/FolderListing.h"

#include "convert/PictureFiles.h"
#include "platform/Files.h"

FolderListing::~FolderListing() {
  {
    std::lock_guard<std::mutex> lock(Mutex);
    // Set under the lock although it is atomic: otherwise Run could test it, miss the wake and
    // sleep on, and join would wait for ever.
    Stop = true;
  }
  Wake.notify_all();
  if (Thread.joinable()) Thread.join();
}

void FolderListing::ListWithSubfolders(std::vector<std::string> paths) { Give({std::move(paths), false}); }

void FolderListing::FindPicturesBelow(std::vector<std::string> folders) { Give({std::move(folders), true}); }

void FolderListing::Give(Job job) {
  {
    std::lock_guard<std::mutex> lock(Mutex);
    Jobs.push_back(std::move(job));
  }
  if (!Thread.joinable()) Thread = std::thread([this] { Run(); });
  Wake.notify_all();
}

FolderListing::Found FolderListing::Take() {
  std::lock_guard<std::mutex> lock(Mutex);
  Found found = std::move(Pending);
  Pending = Found();
  // An empty queue is not enough, as the job being walked has already left it.
  found.Done = Jobs.empty() && !Walking;
  return found;
}

void FolderListing::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(Mutex);
      Wake.wait(lock, [this] { return Stop || !Jobs.empty(); });
      if (Stop) return;
      job = std::move(Jobs.front());
      Jobs.pop_front();
      // Set under the same lock as the pop, so Take cannot report Done between the two.
      Walking = true;
    }
    if (job.Probe) {
      for (const std::string& folder : job.Paths) {
        if (!PicturesBelow(folder, &Stop)) continue;
        std::lock_guard<std::mutex> lock(Mutex);
        Pending.OnlyBelow.push_back(folder);
      }
    } else {
      // One walk for the drop: a folder it reaches twice gives its pictures once.
      FolderWalk walk(&Stop);
      for (const std::string& path : job.Paths) {
        if (platform::DirectoryExists(path)) {
          walk.Add(path, true, [this](const FolderPicture& picture) {
            std::lock_guard<std::mutex> lock(Mutex);
            Pending.Pictures.push_back(picture);
          });
        } else if (IsPictureFileName(path) && platform::FileExists(path)) {
          std::lock_guard<std::mutex> lock(Mutex);
          Pending.Pictures.push_back({path, std::string()});
        }
      }
    }
    std::lock_guard<std::mutex> lock(Mutex);
    Walking = false;
  }
}
