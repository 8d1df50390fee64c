// The two counted text formats: OFF and SM.
//
// Both give a vertex count, the vertices as three numbers each, then the
// faces. An OFF file ("OFF", then a line "vertices faces [edges]") gives
// each face as its corner count and the corners, and anything after them
// on the line (a face colour) is dropped. An SM file starts with the vertex
// count; its face count may be missing, which makes it a point set, and
// every face is three indices.
#pragma once

#include "mesh/Polyx.h"
#include "mesh/io/face_assembly.h"
#include "mesh/io/input_buffer.h"

// Reads an OFF file whose "OFF" the caller has consumed. Fails when the
// count line has fewer than two numbers or a record cannot be read.
bool read_off(InputBuffer &in, Polyx *mesh, PendingFaces &pending);

// Reads an SM file from its first byte (a digit). Anything after the last
// face is not read.
bool read_sm(InputBuffer &in, Polyx *mesh, PendingFaces &pending);
