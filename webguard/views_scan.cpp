#include "webguard/views_scan.h"

#include <algorithm>
#include <cstring>

#include "webguard/decoded_view.h"

void CViewsScan::Restart() {
  m_bytes.Restart();
  m_converted.Restart();
  m_held.clear();
  if (m_held.capacity() > kHeldLimit) std::string().swap(m_held);
  m_bParted = false;
  m_bFound = false;
  m_kept.clear();
  m_fileBytes = 0;
  if (m_kept.capacity() > kDecodedReach) std::string().swap(m_kept);
  m_bFirstPiece = true;
  m_bKeepConverted = false;
}

void CViewsScan::Keep(const CScriptViews& views) {
  if (m_bFirstPiece) {
    m_bFirstPiece = false;
    m_bKeepConverted = !views.bConvertedIsBytes && !views.converted.empty() &&
                       std::memchr(views.bytes.data(), 0, std::min<size_t>(views.bytes.size(), 64)) != nullptr;
  }
  const std::string& text = m_bKeepConverted && !views.bConvertedIsBytes ? views.converted : views.bytes;
  if (m_kept.size() < kDecodedReach) m_kept.append(text, 0, std::min(text.size(), kDecodedReach - m_kept.size()));
}

bool CViewsScan::Part() {
  m_bParted = true;
  if (!m_held.empty()) m_bFound = m_converted.Feed(m_held.data(), m_held.size());
  m_held.clear();
  return m_bFound;
}

bool CViewsScan::Feed(const CScriptViews& views) {
  if (m_bFound) return true;
  m_fileBytes += views.bytes.size();
  Keep(views);
  if (m_bytes.Feed(views.bytes.data(), views.bytes.size())) return m_bFound = true;
  if (views.bConvertedIsBytes) {
    if (!m_bParted && m_held.size() + views.bytes.size() <= kHeldLimit) {
      m_held += views.bytes;
      return false;
    }
    if (!m_bParted && Part()) return true;
    return m_bFound = m_converted.Feed(views.bytes.data(), views.bytes.size());
  }
  if (!m_bParted && Part()) return true;
  return m_bFound = m_converted.Feed(views.converted.data(), views.converted.size());
}

bool CViewsScan::Finish() {
  if (m_bFound) return true;
  m_bFound = m_bytes.Finish();
  // Never parted: the converted view was the bytes' text, which the bytes scan has seen.
  if (!m_bFound && m_bParted) m_bFound = m_converted.Finish();
  if (!m_bFound) {
    const std::string decoded = DecodedView(m_kept);
    if (!decoded.empty()) {
      m_bytes.Restart();
      m_bytes.StandsForFileOf(m_fileBytes);
      m_bytes.Feed(decoded.data(), decoded.size());
      m_bFound = m_bytes.Finish();
    }
  }
  return m_bFound;
}
