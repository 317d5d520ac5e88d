// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// The .ui files give font heights in pixels, which Qt Designer cannot store: a widget
// carries them in the dynamic property "fontPixelSize" (an int). This applies
// that height to Form and to each of its descendants that carries it.
void ApplyFormFonts(QWidget *Form);
