// Our VORLAN host, for embedders: everything in one include.
#ifndef VORLAN_VORLAN_H
#define VORLAN_VORLAN_H

#include "vorlan/allocator.h"
#include "vorlan/array.h"
#include "vorlan/console.h"
#include "vorlan/data_texts.h"
#include "vorlan/errors.h"
#include "vorlan/functions.h"
#include "vorlan/loader.h"
#include "vorlan/notation.h"
#include "vorlan/trace.h"
#include "vorlan/variant.h"

#endif
