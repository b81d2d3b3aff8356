#pragma once
// What happens when a task ends: the configured sound, and for a finished task
// the configured interface program.
class CFinishedTaskActions {
public:
    CFinishedTaskActions() = default;
};
