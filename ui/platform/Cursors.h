// The application-wide table of numbered pointer shapes.
#pragma once
