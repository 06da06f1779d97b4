#pragma once

// Lets assistive technology see a URLLink as a link named by its text, with
// a press action that opens it as Enter does. Installs once; later calls do
// nothing.
void installURLLinkAccessibility();
