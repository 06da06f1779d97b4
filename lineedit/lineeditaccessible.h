#pragma once

// Lets assistive technology read and edit every QLineEdit through an
// interface of ours, whose boundary queries answer at and past the end of the
// text (Qt 6.4's own spins for ever on a word at the end, as a screen reader
// asks after a word move). Installs once; later calls do nothing. Interfaces
// made before it are Qt's.
void installLineEditAccessibility();
