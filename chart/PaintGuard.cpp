// SPDX-License-Identifier: GPL-3.0-or-later
#include "PaintGuard.h"

#include "SystemCalls.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <limits>
#include <new>

namespace {

// What a drawing takes whatever the chart's size: glyphs and their caches, the painter's
// states, the image writers' compressors.
constexpr std::size_t kFixedRoom = std::size_t { 4 } << 20;
// Bytes per pixel of the picture: the picture and the file made of it, a copy on the way, and
// a vector file's shapes, of which a series thinned to its pixels has a few per column. The
// chart of 519 x 259 pixels took up to 2 MB as a bitmap or PNG and 0.5 MB as a metafile or
// SVG; this gives it 6 MB.
constexpr std::size_t kRoomPerPixel = 16;

} // namespace

void RequireMemory(std::size_t bytes)
{
    // The room is asked of the system, not of the allocator: memory free inside the heap counts
    // as taken there, and libraries map files (a platform plugin, fonts) beside the heap. Free
    // memory at the heap's top goes back to the system first, so that it counts as free.
    SystemCalls::ReturnFreedMemory();
    if (SystemCalls::SystemGrantsMemory(bytes) != 0)
        throw std::bad_alloc();
}

std::size_t DrawingRoom(QSize size, int scale)
{
    const std::size_t width = static_cast<std::size_t>(std::max(size.width(), 0));
    const std::size_t height = static_cast<std::size_t>(std::max(size.height(), 0));
    const std::size_t factor = static_cast<std::size_t>(std::max(scale, 1));
    const std::size_t limit = std::numeric_limits<std::size_t>::max();
    // A size too large to count is more than any memory holds.
    if (width != 0 && height > (limit - kFixedRoom) / width / factor / factor / kRoomPerPixel)
        return limit;
    return kFixedRoom + width * height * factor * factor * kRoomPerPixel;
}

bool EndPainting(QPainter &painter)
{
    try {
        return painter.end();
    } catch (...) {
        AbandonPainting(painter);
        throw;
    }
}

void AbandonPainting(QPainter &painter)
{
    if (!painter.isActive())
        return;
    // With its engine marked as done, end() only releases the painter's own states.
    if (QPaintEngine *engine = painter.paintEngine())
        engine->setActive(false);
    painter.end();
}
