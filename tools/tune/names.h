// names.h - shader and sound names the settings give that the engine could
// not resolve, told beside the record that names them.
//
// The plug-in says nothing when a shader or a sound it asks for does not
// exist: the stream draws nothing, or the flame is silent. The engine's own
// records of a pass tell: a shader slot left null, a sound registered with no
// samples. A name with a blank at either end is told as such: a space typed
// into the field is the usual cause.
#ifndef TUNE_NAMES_H
#define TUNE_NAMES_H

#include <cstddef>
#include <string>
#include <vector>

class zarObjClass;

namespace zarTune {

struct NameProblem {
    std::string param;   // the string record that names it
    std::string value;   // the name as given
    std::string problem; // one line: "flame_sound names ..."
};

// Where the engine's shader and sound records stood before a pass began.
struct NameMarks {
    size_t shader_events = 0;
    size_t sound_events = 0;
};
NameMarks MarkNames();

// The names asked for since the marks that did not resolve, each record once.
// Sounds are checked only while the engine reads sound files (a sound folder is set).
std::vector<NameProblem> UnresolvedNames(zarObjClass* cls, const NameMarks& since);

// True when the text starts or ends with a blank (space, tab, newline).
bool HasOuterBlank(const std::string& text);

} // namespace zarTune

#endif // TUNE_NAMES_H
