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

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

Result<Deflated> deflate_entry(const Bytes& raw) {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(k_deflate_level));
  if (!compressor) {
    return LirnError::other("zip write file: cannot allocate the compressor");
  }
  Deflated out;
  out.size = raw.size();
  out.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, raw.data(), raw.size()));
  out.data.resize(libdeflate_deflate_compress_bound(compressor.get(), raw.size()));
  const std::size_t n =
      libdeflate_deflate_compress(compressor.get(), raw.data(), raw.size(), out.data.data(), out.data.size());
  out.data.resize(n);
  return out;
}

DeflatePipeline::DeflatePipeline(std::size_t count, const ContentSource& content, const LargeEntrySource* large,
                                 unsigned workers)
    : m_content(content), m_large(large), m_slots(count) {
  const unsigned width = workers > 0 ? workers : parallel_width();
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
  if (slot.state == State::Pending) {
    slot.state = State::Running;
    lk.unlock();
    fill(i);
    lk.lock();
  } else {
    m_changed.wait(lk, [&] { return slot.state == State::Done; });
  }
  return slot.result ? &*slot.result : nullptr;
}

void DeflatePipeline::release(std::size_t i) {
  {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_slots[i].result.reset();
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

// Runs without the mutex; publishes the result under it.
void DeflatePipeline::fill(std::size_t i) {
  std::optional<Deflated> result;
  std::optional<LirnError> failure;
  try {
    Result<std::optional<StreamedEntry>> streamed = std::optional<StreamedEntry>();
    if (m_large != nullptr && *m_large) {
      streamed = (*m_large)(i);
    }
    auto raw = !streamed || *streamed ? Result<Bytes>(Bytes()) : m_content(i);
    if (!streamed) {
      failure = std::move(streamed).error();
    } else if (*streamed) {
      result = Deflated{std::move(*streamed), {}, 0, 0};
    } else if (!raw) {
      failure = std::move(raw).error();
    } else {
      auto deflated = deflate_entry(*raw);
      if (!deflated) {
        failure = std::move(deflated).error();
      } else {
        result = std::move(*deflated);
      }
    }
  } catch (const std::bad_alloc&) {
    failure = LirnError::other("zip write file: out of memory");
  }
  {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_slots[i].result = std::move(result);
    m_slots[i].state = State::Done;
    if (failure && !m_failure) {
      m_failure = std::move(failure);
    }
  }
  m_changed.notify_all();
}

}  // namespace lirn_gui_lib::engine::zip
