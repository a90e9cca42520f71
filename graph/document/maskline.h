#pragma once

#include "MaskEntryView.h"
#include "common/SettingsStore.h"

#include <cstdint>

// The limit masks of the active amplitude or impedance document: pen 9 holds
// the upper mask (subset 8, its mirror in 18) and pen 10 the lower mask
// (subset 9, mirror 19), each the points 0 to 23 of its subset. All mask data
// lives in the document's chart; this module keeps only the current point of
// each mask, one pair for the whole program.
//
// It holds the editing support of the Mask page (through MaskEntryView), the
// order check and the test of a pen against the masks. The value of a mask
// between two filled points follows the straight segment the chart draws in
// its current axis scales; below the first filled point, above the last one
// and next to an empty point a mask has no value and does not limit.
namespace maskline {

constexpr std::int32_t UpperMask = 8;
constexpr std::int32_t LowerMask = 9;
constexpr int MaskPoints = 24;
// The text of the mask table's cell while the masks are on.
constexpr const char* MaskOnText = "MASK";

// The Mask page while it is loaded (null: none).
void SetMaskView(MaskEntryView* view);
MaskEntryView* MaskView();

// ---- editing support ----
// Reads the stored current points (brought into 0 to 23), labels the page for
// the document's kind and shows both current points.
void LoadMaskIndexes();
// Stores the current points, in one write with `alongside` (further values of
// the running title's settings).
void SaveMaskIndexes(r41::SettingsStore::Values alongside = {});
// Empties what pens 9 and 10 hold beyond the masks: points 24 on of the mask
// and mirror subsets, and both phase subsets.
void ClearMaskExtras();
// Stores a point (frequency in hertz, value in the document's main unit, or
// NoDataValue for an empty point) at the current point of the mask.
void SetMaskPoint(double x, double y, std::int32_t subset);
void EnableMaskEntry(bool bfEnable);
// Shows the current point's number, frequency and value, each as precise as
// the chart holds it.
void ShowMaskPoint(std::int32_t subset);
// Moves every filled point of a mask up or down by offset.
void ShiftMask(std::int32_t subset, double offset);
// Moves the current point by delta; it wraps round from 23 to 0 and back.
void StepUpperIndex(std::int16_t delta);
void StepLowerIndex(std::int16_t delta);
std::int16_t UpperIndex();
std::int16_t LowerIndex();

// ---- the test ----
// True when every point of the pen (its main subset 0 to 9) up to its first
// empty point lies within the masks; bfHasData tells whether it held any.
bool TestPenAgainstMasks(std::int32_t subset, bool& bfHasData);
bool PointWithinMasks(double x, double y);
// The mask's value at frequency x, or NoDataValue where it has none.
double MaskValueAt(double x, std::int32_t maskSubset);
// Both masks have strictly increasing frequencies over their filled points,
// the first above 0.
bool MasksInOrder();
bool MaskOrderOK(std::int32_t subset);

}  // namespace maskline
