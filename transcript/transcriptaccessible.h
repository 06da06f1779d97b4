#pragma once

// Lets assistive technology read a Transcript as it reads a read-only,
// multi-line text box. Installs once; later calls do nothing.
void installTranscriptAccessibility();
