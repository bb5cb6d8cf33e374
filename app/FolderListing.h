#pragma once
// Dropped folders walked off the window's thread, so a large tree is listed while the
// window answers: the pictures of a drop with its subfolders, and whether the folders of
// a drop without them hold pictures below. The window takes what was found from its own
// thread.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert/FolderWalk.h"

class FolderListing {
 public:
  FolderListing() = default;
  // Stops the walk at its next folder and waits for it.
  ~FolderListing();
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  // The pictures of one drop, in its order: a path that names a picture file as it is, a
  // folder's pictures and those of its subfolders (each folder once, whatever path leads
  // to it).
  void ListWithSubfolders(std::vector<std::string> paths);
  // The folders among `folders` whose pictures all lie in subfolders.
  void FindPicturesBelow(std::vector<std::string> folders);

  struct Found {
    std::vector<FolderPicture> Pictures;
    std::vector<std::string> OnlyBelow;  // folders with pictures in subfolders alone
    bool Done = false;                    // every drop given is walked, and all is taken
  };
  // What was found since the last call.
  Found Take();

 private:
  struct Job {
    std::vector<std::string> Paths;
    bool Probe = false;
  };
  void Give(Job job);
  void Run();

  std::mutex Mutex;
  std::condition_variable Wake;
  std::deque<Job> Jobs;
  bool Walking = false;
  Found Pending;
  std::atomic<bool> Stop{false};
  std::thread Thread;
};
