// The decoding processes of a run: one a job, each kept for the job's next picture. A job takes one for a picture and
// gives it back after; a new one is made only when every one made is in use.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "decoding/decoder_process.h"

namespace quoddle {

class DecoderPool {
 public:
  // The first process starts at once, so that it loads its plug-ins while the run is planned (forked, when the
  // settings say so, as the caller has no other thread yet); the others are started from the program.
  explicit DecoderPool(DecoderSettings settings);
  DecoderPool(const DecoderPool&) = delete;
  DecoderPool& operator=(const DecoderPool&) = delete;

  // A process of the pool's, taken until the lease goes.
  class Lease {
   public:
    Lease(DecoderPool& pool, std::unique_ptr<DecoderProcess> process) : pool_(pool), process_(std::move(process)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_.Give(std::move(process_)); }
    DecoderProcess& operator*() const { return *process_; }

   private:
    DecoderPool& pool_;
    std::unique_ptr<DecoderProcess> process_;
  };

  Lease Take();

 private:
  void Give(std::unique_ptr<DecoderProcess> process);

  const DecoderSettings settings_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<DecoderProcess>> idle_;
};

}  // namespace quoddle
