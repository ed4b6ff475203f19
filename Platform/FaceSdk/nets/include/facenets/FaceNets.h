#pragma once

// Everything of the face model runners.
#include "facenets/AgeGenderNet.h"
#include "facenets/BlazeFace.h"
#include "facenets/ExpressionNet.h"
#include "facenets/FaceAlignment.h"
#include "facenets/FaceDescriptorNet.h"
#include "facenets/Image.h"
#include "facenets/Landmarks68.h"
#include "facenets/Models.h"
#include "facenets/RunnerOptions.h"
