/*
 * Gives the collection's Rectangle its contract table, so IContract and IRectangle both answer the
 * same object.
 */
#include "CollectionUtils/GeometryCollection.h"

namespace ZEL8::CollectionUtils {

namespace {
const ContractEntry<Rectangle> kRectangleContracts[] = {
    Contract<Rectangle, IContract, IRectangle>(),
    Contract<Rectangle, IRectangle>(),
};
}  // namespace

const ContractTable<Rectangle> Rectangle::Contracts{kRectangleContracts};

}  // namespace ZEL8::CollectionUtils
