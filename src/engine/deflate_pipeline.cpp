#include "engine/deflate_pipeline.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>

#include "engine/parallel.hpp"

namespace lirn_gui_lib::engine::zip {

namespace {

constexpr int k_deflate_level = 6;
// What an entry costs beyond its bytes (its bookkeeping, the smallest blocks), so that countless
// tiny files are bounded too.
constexpr std::uint64_t k_entry_bytes = 4096;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

LirnError out_of_memory() { return LirnError::other("zip write file: out of memory"); }

// What an entry of `size` bytes is first reserved for: its content and what it is expected to
// deflate to, with a little to spare (the worst case when nothing is expected). An entry that
// deflates to more takes the rest of the worst case before it is deflated again.
std::uint64_t first_reservation(std::uint64_t size, std::uint64_t expected) {
  constexpr std::uint64_t k_most = std::uint64_t{1} << 60;  // no overflow below
  const std::uint64_t counted = std::min(size, k_most);
  const std::uint64_t worst = libdeflate_deflate_compress_bound(nullptr, static_cast<std::size_t>(counted));
  const std::uint64_t output = expected == 0 ? worst : std::min(worst, std::min(expected, k_most) * 17 / 16);
  return counted + output + k_entry_bytes;
}

}  // namespace

DeflatePipeline::DeflatePipeline(std::size_t count, const ContentSource& content, const EntryPlanner* plan,
                                 const PipelineLimits& limits)
    : m_content(content), m_plan(plan), m_budget(limits.bytes_in_flight), m_slots(count) {
  const unsigned width = limits.workers > 0 ? limits.workers : parallel_width();
  // Entries of nearly no bytes are bounded by count: the writer needs only a few ready per thread.
  m_window = std::size_t{4} * width;
  const unsigned helpers = width > 1 ? width - 1 : 1;
  for (unsigned i = 0; i < helpers && i < count; ++i) {
    try {
      m_workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // the writer deflates what no worker took
    }
  }
}

DeflatePipeline::~DeflatePipeline() {
  {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  for (std::thread& worker : m_workers) {
    worker.join();
  }
}

const Deflated* DeflatePipeline::wait(std::size_t i) {
  std::unique_lock<std::mutex> lk(m_mutex);
  Slot& slot = m_slots[i];
  m_wanted = i;
  if (slot.state == State::Pending) {
    slot.state = State::Running;
    lk.unlock();
    fill(i);
    lk.lock();
  } else {
    m_changed.notify_all();  // a worker may be waiting for memory for this very entry
    m_changed.wait(lk, [&] { return slot.state == State::Done; });
  }
  return slot.result ? &*slot.result : nullptr;
}

void DeflatePipeline::release(std::size_t i) {
  {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_slots[i].result.reset();
    m_in_flight -= m_slots[i].held;
    m_slots[i].held = 0;
    m_released = std::max(m_released, i + 1);
  }
  m_changed.notify_all();
}

std::optional<LirnError> DeflatePipeline::failure() {
  std::lock_guard<std::mutex> lk(m_mutex);
  return m_failure;
}

void DeflatePipeline::work() {
  std::unique_lock<std::mutex> lk(m_mutex);
  for (;;) {
    m_changed.wait(lk, [this] {
      return m_stopping || m_failure || (m_next < m_slots.size() && m_next < m_released + m_window);
    });
    if (m_stopping || m_failure) {
      return;
    }
    const std::size_t i = m_next++;
    if (m_slots[i].state != State::Pending) {
      continue;
    }
    m_slots[i].state = State::Running;
    lk.unlock();
    fill(i);
    lk.lock();
  }
}

// Entry i takes `bytes` more of the budget, waiting until they fit. An entry's first reservation
// waits for every earlier entry's, so the budget goes to entries in the order the writer takes
// them: whatever is held belongs to entries the writer will reach first, and the entry it waits
// for (or will take next) is never kept waiting, as it would wait for memory that only its own
// writing frees. Nor is an entry when nothing is held, however large. False when the pipeline is
// failing or stopping instead.
bool DeflatePipeline::reserve(std::size_t i, std::uint64_t bytes, bool first) {
  std::unique_lock<std::mutex> lk(m_mutex);
  m_changed.wait(lk, [&] {
    const bool its_turn = !first || m_turn == i;
    const bool room = m_in_flight + bytes <= m_budget || m_in_flight == 0 || i <= m_released || i == m_wanted;
    return m_stopping || m_failure || (its_turn && room);
  });
  if (m_stopping || m_failure) {
    return false;
  }
  m_in_flight += bytes;
  m_slots[i].held += bytes;
  if (first) {
    ++m_turn;
    lk.unlock();
    m_changed.notify_all();
  }
  return true;
}

// Entry i now holds only `bytes` of the budget.
void DeflatePipeline::give_back(std::size_t i, std::uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lk(m_mutex);
    Slot& slot = m_slots[i];
    const std::uint64_t returned = slot.held > bytes ? slot.held - bytes : 0;
    m_in_flight -= returned;
    slot.held -= returned;
  }
  m_changed.notify_all();
}

// Reads entry i whole and deflates it, holding its share of the budget for each step; absent
// when the pipeline stopped or failed meanwhile.
Result<std::optional<Deflated>> DeflatePipeline::deflate_whole(std::size_t i, const EntryPlan& plan) {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(k_deflate_level));
  if (!compressor) {
    return LirnError::other("zip write file: cannot allocate the compressor");
  }
  std::uint64_t held = first_reservation(plan.size, plan.deflated);
  if (!reserve(i, held, true)) {
    return std::optional<Deflated>();
  }
  LIRN_ASSIGN_OR_RETURN(PageBuffer raw, m_content(i));
  const std::size_t size = raw.size();
  if (size > plan.size) {  // more than its plan said: counted at its worst
    const std::uint64_t needed = first_reservation(size, 0);
    if (needed > held && !reserve(i, needed - held, false)) {
      return std::optional<Deflated>();
    }
    held = std::max(held, needed);
  }
  const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), size);
  Deflated deflated;
  deflated.size = size;
  deflated.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, raw.data(), size));
  // The first pass writes only into what is reserved, and gives up (returns 0) beyond it.
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(bound, held - size));
  std::optional<PageBuffer> out = PageBuffer::allocate(room);
  if (!out) {
    return out_of_memory();
  }
  std::size_t n = libdeflate_deflate_compress(compressor.get(), raw.data(), size, out->data(), room);
  if (n == 0 && room < bound) {
    if (!reserve(i, bound - room, false)) {
      return std::optional<Deflated>();
    }
    out = PageBuffer::allocate(bound);
    if (!out) {
      return out_of_memory();
    }
    n = libdeflate_deflate_compress(compressor.get(), raw.data(), size, out->data(), bound);
  }
  if (n == 0) {
    return LirnError::other("zip write file: cannot deflate");
  }
  out->set_size(n);
  deflated.data = std::move(*out);
  raw = PageBuffer();
  give_back(i, n + k_entry_bytes);
  return std::optional<Deflated>(std::move(deflated));
}

// Runs without the mutex; publishes the result under it.
void DeflatePipeline::fill(std::size_t i) {
  std::optional<Deflated> result;
  std::optional<LirnError> failure;
  try {
    const bool planned = m_plan != nullptr && *m_plan;
    Result<EntryPlan> plan = planned ? (*m_plan)(i) : Result<EntryPlan>(EntryPlan{});
    if (!plan) {
      failure = std::move(plan).error();
    } else if (plan->streamed) {
      // Its pieces are bounded by the deflater that writes it; it only takes its turn.
      if (reserve(i, 0, true)) {
        result = Deflated{std::move(plan->streamed), {}, 0, 0};
      }
    } else {
      auto deflated = deflate_whole(i, *plan);
      if (!deflated) {
        failure = std::move(deflated).error();
      } else if (*deflated) {
        result = std::move(**deflated);
      }
    }
  } catch (const std::bad_alloc&) {
    failure = out_of_memory();
  }
  {
    std::lock_guard<std::mutex> lk(m_mutex);
    Slot& slot = m_slots[i];
    slot.result = std::move(result);
    slot.state = State::Done;
    if (!slot.result) {
      m_in_flight -= slot.held;
      slot.held = 0;
    }
    if (failure && !m_failure) {
      m_failure = std::move(failure);
    }
  }
  m_changed.notify_all();
}

}  // namespace lirn_gui_lib::engine::zip
