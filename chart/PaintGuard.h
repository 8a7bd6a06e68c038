// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing when memory is short. Qt's painting and the chart library's drawing do not survive an
// allocation that fails: where our code gets std::bad_alloc, theirs goes on with a null pointer
// and crashes, or throws out of a painter's destructor. So a drawing asks here first for the
// room it may take, and a painter whose engine failed is ended without entering it again.
#pragma once

#include <QSize>

#include <cstddef>

class QPainter;

// Throws std::bad_alloc unless the system can map `bytes` more bytes now. The room is given
// back at once, for the work that follows to take.
void RequireMemory(std::size_t bytes);

// The most Qt's start takes for the program's pages without a display: the platform plugin
// (Qt aborts without one), the font database (the font configuration crashes without it), the
// style and the widgets of a page with its two charts. Measured below 1 MB with a few fonts;
// a system with thousands maps caches of some megabytes.
inline constexpr std::size_t kQtStartRoom = std::size_t { 16 } << 20;

// The most a drawing of a chart of `size` pixels, enlarged `scale` times, takes besides the
// chart's own data: the picture, the file made of it, the shapes of its series thinned to
// what its pixels can show, glyphs.
std::size_t DrawingRoom(QSize size, int scale = 1);

// Ends `painter` as QPainter::end() does. An engine that throws while it finishes its picture
// (the PDF engine compresses its page then) is marked as done before the exception goes on, so
// that neither a second end() nor the painter's destructor enters it again.
bool EndPainting(QPainter &painter);

// Ends `painter` after a failure, without letting its engine finish the picture, which is not
// wanted any more and would take memory again.
void AbandonPainting(QPainter &painter);
