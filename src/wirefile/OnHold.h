#pragma once

// Where stories the wire file could not take are held: the pipeline's dumps (one folder per
// service below it) and the wire file's backups. A path text, so it goes through the path layer.
inline constexpr const char* kOnHoldFolder = "C:\\Kestravon\\Wire\\HalvFeed\\OnHold";
