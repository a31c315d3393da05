/*
 * Copies text video memory and the cursor position into a single static snapshot and back, so a
 * second save overwrites the first.
 */
#include "console/text_snapshot.h"

#include <cstring>

#include "machine/console.h"
#include "machine/video.h"
#include "settings/station_settings.h"

uint8_t TextScreenSave[4000];
int SavedCursorColumn = 1;
int SavedCursorRow = 1;

namespace {
// Save and restore each look up the adapter setting, so it must not change between them.
uint16_t SnapshotSegment() {
  return StationSettings.VideoAdapter == AdapterHercules ? machine::kMonoSegment
                                                         : machine::kCgaSegment;
}
}  // namespace

void SaveTextScreen() {
  std::memcpy(TextScreenSave, machine::VideoPointer(SnapshotSegment(), 0), sizeof TextScreenSave);
  SavedCursorColumn = machine::CursorColumn();
  SavedCursorRow = machine::CursorRow();
}

void RestoreTextScreen() {
  // Before any save this would write zeros.
  std::memcpy(machine::VideoPointer(SnapshotSegment(), 0), TextScreenSave, sizeof TextScreenSave);
  machine::MoveCursor(SavedCursorColumn, SavedCursorRow);
}
