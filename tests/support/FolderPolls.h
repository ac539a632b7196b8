#pragma once
// Polls of a watched folder's service as the pipeline makes them.
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CComWireService;

namespace testsupport {

// A poll waits until an input with a worker of its own has done what the poll handed it, so a
// file such an input downloads comes with the poll after the one whose scan chose it.

// One poll; the completed story's text, or nullopt. The story is reset and reported kept (or
// not), as the pipeline does.
std::optional<std::string> Poll(CComWireService& service, bool kept = true);
// Polls `count` times and expects no story from any of them.
void PollQuietly(CComWireService& service, int count);
// One poll that reads a block without feeding it: the block as read, empty when none. Fed, and
// all of it kept: the file goes.
std::string ReadBlock(CComWireService& service);

// "[Take AUDIO" translated for each file of a table (file name, text, block): `drop` puts the file
// into the folder, and a new service from `makeService` reads it at its first poll with the audio
// path W:\Wire\Audio\.
void ExpectTakeAudioBlocks(const std::function<std::unique_ptr<CComWireService>()>& makeService,
                           const std::function<void(const std::string& name, const std::string& text)>& drop);

} // namespace testsupport
